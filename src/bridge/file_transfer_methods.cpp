/*
 * Carries encrypted key files between the program and the page as plain text inside JSON. One
 * direction inspects the open wallet, reads its file and returns the text with a backup name. The
 * other takes such text, checks size, JSON shape and keystore content in that order, writes it
 * under a free numbered name and inspects the written file before switching to it. Nothing reaches
 * the disk until the text has decoded as a keystore.
 */
#include "bridge/file_transfer_methods.h"


#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "bridge/params.h"
#include "bridge/wallet_methods.h"
#include "util/files.h"
#include "util/json.h"
#include "util/quote.h"
#include "wallet/key_file.h"
#include "wallet/keystore.h"
#include "winwallet/config.h"
#include "winwallet/wallet_files.h"

namespace qel::bridge {
namespace {

// Key files are a few hundred bytes; the page's reader refuses more than this before sending.
constexpr std::size_t kMaxWalletText = 64 * 1024;
// Both ends are included, so the names run from wallet-2.json to wallet-99.json, 98 in all.
constexpr int kFirstNumberedWallet = 2;
constexpr int kLastNumberedWallet = 99;

struct DataParams {
  std::string name;
  std::string text;
};
// A missing or null member leaves its string empty, so the method itself has to cope with an empty
// name.
util::Status from_json(const util::Json& j, DataParams& v) {
  return ParamsReader(j).text("name", v.name).text("text", v.text).done();
}

bool somethingAt(const std::filesystem::path& path) { return util::NameTaken(path); }

}  // namespace

namespace methods {

MethodResult BackupData(App& app, std::string_view) {
  const std::string path = app.snapshot().wallet;
  const winwallet::WalletInfo info = winwallet::Inspect(path);
  if (!info.Exists) return util::fail(fmt::format("no file at {}", path));
  if (info.Address.empty()) return util::fail(info.Error);
  if (!info.Encrypted) {
    return util::fail("This wallet file has no passphrase, so a copy would show the key itself. Add a passphrase first.");
  }
  // The path that is read comes from WalletTarget, while the messages keep naming the path the
  // wallet was opened under.
  auto target = winwallet::WalletTarget(path);
  if (!target) return util::fail(target.error());
  std::ifstream in(*target, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A failed open sets the fail bit without the end-of-file bit, so it is reported here instead of
  // being handed out as an empty backup.
  if (!in.good() && !in.eof()) return util::fail(fmt::format("could not read {}", path));
  if (text.size() > wallet::kMaxKeyFileBytes) return util::fail(fmt::format("{} is too large for a key file", path));
  util::Json out = util::Json::object();
  out["name"] = winwallet::BackupName(path);
  out["text"] = std::move(text);
  return out;
}

MethodResult OpenWalletData(App& app, std::string_view raw) {
  DataParams p;
  if (auto decoded = decodeParams(raw, p); !decoded) return util::fail(decoded.error());
  const std::string shown = p.name.empty() ? std::string("The file") : util::Quoted(p.name);
  // Measured before parsing, so an oversized text costs no parse and no tree in memory.
  if (p.text.size() > kMaxWalletText) return util::fail(fmt::format("{} is too large for a wallet file.", shown));
  auto parsed = util::ParseJSON(p.text);
  if (!parsed || !parsed->is_object()) return util::fail(fmt::format("{} is not a wallet file (not JSON).", shown));
  // Looked up ahead of the full decoding so that some other JSON document gets a message naming
  // the absent part.
  const util::Json* crypto = util::FindKey(*parsed, "crypto");
  if (crypto == nullptr || !crypto->is_object()) {
    return util::fail(fmt::format("{} is not an encrypted wallet file (it has no \"crypto\" part).", shown));
  }
  auto ks = wallet::KeystoreFromJSON(*parsed);
  if (!ks) return util::fail(fmt::format("{} is not an encrypted wallet file: {}", shown, ks.error().message()));

  const std::filesystem::path dir = winwallet::DataDir();
  // Takes the lowest free number: with wallet-2.json and wallet-3.json present, the text is saved
  // as wallet-4.json.
  for (int n = kFirstNumberedWallet; n <= kLastNumberedWallet; ++n) {
    const std::filesystem::path candidate = dir / fmt::format("wallet-{}.json", n);
    if (somethingAt(candidate)) continue;
    if (auto saved = wallet::Save(candidate, *ks); !saved) {
      if (somethingAt(candidate)) continue;  // taken meanwhile by another program
      return util::fail(saved.error());
    }
    // Read back as any wallet file is: one that does not open is removed again, never listed.
    const winwallet::WalletInfo info = winwallet::Inspect(candidate);
    if (info.Address.empty() || !info.Encrypted) {
      // With an error code, remove does not throw; its outcome is dropped because the reason for
      // refusing the file matters more to the user.
      std::error_code ec;
      std::filesystem::remove(candidate, ec);
      return util::fail(fmt::format("{} is not an encrypted wallet file: {}", shown,
                                    info.Error.empty() ? "it has no address" : info.Error));
    }
    return UseWalletPath(app, candidate.string());
  }
  // Reached only when each number in the range was taken, either at the first look or by the time
  // of saving.
  return util::fail("too many wallet files");
}

}  // namespace methods
}  // namespace qel::bridge
