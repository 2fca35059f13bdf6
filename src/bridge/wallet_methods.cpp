/*
 * Creates, opens, names, backs up and re-encrypts wallet files, and changes the address book, fee,
 * node and network. Methods that change the wallet or the settings answer with the full state
 * reply. Those that unlock a key keep one order: arrange the wiping of the passphrase, take a turn
 * from app.passphrases, unlock, report the outcome, use the key, zero it. Create, UseWallet and
 * OpenWalletFile all end in UseWalletPath, which makes the file the open wallet and drops the old
 * scan. Settings are edited inside a callback given to app.changeSettings.
 */
#include "bridge/wallet_methods.h"


#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "bridge/params.h"
#include "bridge/scan_job.h"
#include "bridge/wipe_on_return.h"
#include "bridge/reports.h"
#include "core/address.h"
#include "core/private_key.h"
#include "util/context.h"
#include "util/files.h"
#include "util/secret.h"
#include "util/strings.h"
#include "winwallet/amount.h"
#include "winwallet/client.h"
#include "winwallet/config.h"
#include "winwallet/node_methods.h"
#include "winwallet/plan.h"
#include "winwallet/wallet_files.h"

namespace qel::bridge {
namespace {

using namespace std::chrono_literals;

constexpr auto kTestNodeDeadline = 10s;
constexpr int kFirstNumberedWallet = 2;
constexpr int kLastNumberedWallet = 99;

// Something is at the path, even a link that leads nowhere.
bool somethingAt(const std::filesystem::path& path) { return util::NameTaken(path); }

util::Error tooShort() {
  return util::Error(fmt::format("please use at least {} characters; a few unrelated words make a good passphrase",
                                 winwallet::kMinPassphraseBytes));
}

util::Error alreadyExists(const std::filesystem::path& path) {
  return util::Error(fmt::format("{} already exists; it may hold coins, so it is never overwritten", path.string()));
}

// Paths a create call of this process is writing. A second create for the same path is refused
// at once instead of racing the first through the same temporary file.
class CreateClaims {
 public:
  // insert tells whether the key was new, so the test and the claim are one step under the lock
  // and two threads cannot both win the same path.
  bool claim(const std::string& key) {
    std::lock_guard lock(mu_);
    return paths_.insert(key).second;
  }
  // Has to follow every successful claim: a key left in the set would block its path until the
  // process ends.
  void release(const std::string& key) {
    std::lock_guard lock(mu_);
    paths_.erase(key);
  }

 private:
  std::mutex mu_;
  std::set<std::string> paths_;
};

// One set for the whole process, built on first use. C++ guarantees that threads making the first
// call together still get a single object.
CreateClaims& createClaims() {
  static CreateClaims claims;
  return claims;
}

// Lets different spellings of one path share a claim: in the folder /w, both "a.json" and
// "/w/x/../a.json" become "/w/a.json". Only the text is normalised, so symbolic links are not
// followed. If no absolute form can be made, the path as given is normalised instead.
std::string claimKey(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  return (ec ? path : full).lexically_normal().string();
}

util::Result<std::shared_ptr<Dialogs>> dialogsFor(App& app, std::string_view method) {
  auto dialogs = app.dialogs();
  if (!dialogs) return util::fail(fmt::format("internal error in {}", method));
  return dialogs;
}

// ---- params records ----

struct CreateParams {
  Secret pass;
  std::string key;
  std::string path;
};
util::Status from_json(const util::Json& j, CreateParams& v) {
  return ParamsReader(j).secret("pass", v.pass).text("key", v.key).text("path", v.path).done();
}

struct PathParams {
  std::string path;
};
util::Status from_json(const util::Json& j, PathParams& v) { return ParamsReader(j).text("path", v.path).done(); }

struct PasswdParams {
  Secret old_pass;
  Secret new_pass;
};
util::Status from_json(const util::Json& j, PasswdParams& v) {
  return ParamsReader(j).secret("old", v.old_pass).secret("new", v.new_pass).done();
}

struct PassParams {
  Secret pass;
};
util::Status from_json(const util::Json& j, PassParams& v) { return ParamsReader(j).secret("pass", v.pass).done(); }

struct BookParams {
  std::string op;
  std::string name;
  std::string address;
};
util::Status from_json(const util::Json& j, BookParams& v) {
  return ParamsReader(j).text("op", v.op).text("name", v.name).text("address", v.address).done();
}

struct NameParams {
  std::string path;
  std::string name;
};
util::Status from_json(const util::Json& j, NameParams& v) {
  return ParamsReader(j).text("path", v.path).text("name", v.name).done();
}

// Counted in characters by NameWallet, not in bytes.
constexpr std::size_t kMaxWalletName = 40;

// The parameter's name is a template argument, so fee, url and name each get their own type but
// share one decoder.
template <const char* Key>
struct OneText {
  std::string value;
};
constexpr char kFee[] = "fee";
constexpr char kUrl[] = "url";
constexpr char kName[] = "name";
template <const char* Key>
util::Status from_json(const util::Json& j, OneText<Key>& v) {
  return ParamsReader(j).text(Key, v.value).done();
}

}  // namespace

// Makes the file at path the open wallet. Both checks come before any change, so a missing or
// unreadable file leaves the current wallet open.
MethodResult UseWalletPath(App& app, const std::string& path) {
  const winwallet::WalletInfo info = winwallet::Inspect(path);
  if (!info.Exists) return util::fail(fmt::format("no file at {}", path));
  // An empty address means Inspect could not get one from the file; its own explanation is passed
  // on.
  if (info.Address.empty()) return util::fail(info.Error);
  {
    // Held for the assignment alone; the settings change, the scan's end and the reply below all
    // run without it.
    std::lock_guard lock(app.mu);
    app.wallet = path;
  }
  // The switch stands for this run even when the settings cannot be written.
  (void)app.changeSettings([&](winwallet::Config& cfg) -> util::Status {
    cfg.Wallet = path;
    return {};
  });
  // The last scan belongs to the previous wallet. This stops it and waits for its task to end, so
  // a later poll cannot show the old wallet's activity as the new one's.
  ForgetScan(app);
  return stateReply(app);
}

namespace methods {

MethodResult Create(App& app, std::string_view raw) {
  CreateParams p;
  auto decoded = decodeParams(raw, p);
  WipeOnReturn wipe(p.pass);
  // An imported private key arrives as a plain string, which the guard above does not cover. The
  // reference stays valid because p is declared earlier and so is destroyed later.
  struct WipeKeyText {
    std::string& text;
    ~WipeKeyText() { util::Wipe(text.data(), text.size()); }
  } wipe_key{p.key};
  if (!decoded) return util::fail(decoded.error());

  const std::filesystem::path target = p.path.empty() ? app.snapshot().wallet : p.path;
  // An early answer for the common case. The file may still appear later, so a failed creation
  // looks at the path again.
  if (somethingAt(target)) return util::fail(alreadyExists(target));

  const std::string_view key_text = util::TrimSpace(p.key);
  // Empty key text, or white space alone, means a new random key; anything else is imported as
  // hex. The view points into p.key, so that string must not change before this line.
  auto key = key_text.empty() ? core::NewPrivateKey() : core::PrivateKeyFromHex(key_text);
  if (!key) return util::fail(key.error());

  // A passphrase that is too short is refused before the path is claimed, so a refused call
  // never makes a concurrent one hear "already exists".
  if (p.pass.bytes().size() < winwallet::kMinPassphraseBytes) return util::fail(tooShort());
  const std::string claim = claimKey(target);
  if (!createClaims().claim(claim)) return util::fail(alreadyExists(target));
  // The lambda turns a refused turn and a failed write into one status, so both run through the
  // zeroing of the key and the release of the claim below. A plain return from here would skip
  // them.
  const util::Status created = [&]() -> util::Status {
    auto turn = app.passphrases.begin();
    if (!turn) return util::fail(turn.error());
    return winwallet::CreateWallet(target, *key, p.pass.take());
  }();
  key->Zero();
  createClaims().release(claim);
  if (!created) {
    // Another program may have taken the name meanwhile; the file there is never touched.
    return util::fail(somethingAt(target) ? alreadyExists(target) : created.error());
  }
  // Reads the new file back through Inspect before switching to it. If that fails, the error is
  // returned and the created file stays on disk.
  return UseWalletPath(app, target.string());
}

MethodResult UseWallet(App& app, std::string_view raw) {
  PathParams p;
  if (auto decoded = decodeParams(raw, p); !decoded) return util::fail(decoded.error());
  return UseWalletPath(app, p.path);
}

MethodResult OpenWalletFile(App& app, std::string_view) {
  auto dialogs = dialogsFor(app, "openWalletFile");
  if (!dialogs) return util::fail(dialogs.error());
  auto chosen = (*dialogs)->Open("Open a QEL wallet file", "Wallet file (*.json)|*.json|All files (*.*)|*.*");
  if (!chosen) return util::fail(chosen.error());
  // No file was chosen: an empty result, and the open wallet stays as it is.
  if (chosen->empty()) return std::optional<util::Json>{};
  return UseWalletPath(app, *chosen);
}

// Proposes the first free name from wallet-2.json to wallet-99.json in the data folder; with 2 and
// 4 taken it gives wallet-3.json. Nothing is reserved, so the name can be taken before it is used,
// and Create checks the path again.
MethodResult NewWalletPath(App&, std::string_view) {
  const std::filesystem::path dir = winwallet::DataDir();
  for (int n = kFirstNumberedWallet; n <= kLastNumberedWallet; ++n) {
    const std::filesystem::path candidate = dir / fmt::format("wallet-{}.json", n);
    if (!somethingAt(candidate)) return util::Json(candidate.string());
  }
  return util::fail("too many wallet files");
}

MethodResult Passwd(App& app, std::string_view raw) {
  PasswdParams p;
  auto decoded = decodeParams(raw, p);
  WipeOnReturn wipe(p.old_pass, p.new_pass);
  if (!decoded) return util::fail(decoded.error());

  const std::string path = app.snapshot().wallet;
  // Reencrypt has to be told what it will find: a file that is not encrypted yet gives false here
  // and plaintext = true below.
  const bool encrypted = winwallet::Inspect(path).Encrypted;
  // Tested before the old passphrase is tried, so a new one that is too short costs no attempt.
  if (p.new_pass.bytes().size() < winwallet::kMinPassphraseBytes) return util::fail(tooShort());
  auto turn = app.passphrases.begin();  // held for the unlock and the new encryption
  if (!turn) return util::fail(turn.error());
  auto key = winwallet::Unlock(path, p.old_pass.take());
  // Comes before the error check, because a wrong passphrase must be reported too.
  turn->outcome(key);
  if (!key) return util::fail(key.error());
  auto changed = winwallet::Reencrypt(path, *key, p.new_pass.take(), /*plaintext=*/!encrypted);
  // Zeroed before the result is looked at, so a failed write does not leave the key in memory.
  key->Zero();
  if (!changed) return util::fail(changed.error());
  return stateReply(app);
}

MethodResult Export(App& app, std::string_view raw) {
  PassParams p;
  auto decoded = decodeParams(raw, p);
  WipeOnReturn wipe(p.pass);
  if (!decoded) return util::fail(decoded.error());
  // Showing the key takes the same turn as signing does, so passphrase attempts made here count
  // alongside the others.
  auto turn = app.passphrases.begin();
  if (!turn) return util::fail(turn.error());
  auto key = winwallet::Unlock(app.snapshot().wallet, p.pass.take());
  turn->outcome(key);
  if (!key) return util::fail(key.error());
  util::Json out = util::Json::object();
  // The hex text has to be made before Zero() clears the key.
  out["key"] = key->Hex();
  key->Zero();
  return out;
}

MethodResult Backup(App& app, std::string_view) {
  auto dialogs = dialogsFor(app, "backup");
  if (!dialogs) return util::fail(dialogs.error());
  const std::string path = app.snapshot().wallet;
  auto chosen = (*dialogs)->Save("Back up wallet file", winwallet::BackupName(path), "Wallet file (*.json)|*.json");
  if (!chosen) return util::fail(chosen.error());
  // No destination was chosen, so nothing is copied and the result is empty.
  if (chosen->empty()) return std::optional<util::Json>{};
  // The chosen path is UTF-8 text (not the legacy code page a plain string means on Windows).
  if (auto copied = winwallet::Backup(path, util::PathFromUtf8(*chosen)); !copied) return util::fail(copied.error());
  return util::Json(*chosen);
}

MethodResult Book(App& app, std::string_view raw) {
  BookParams p;
  if (auto decoded = decodeParams(raw, p); !decoded) return util::fail(decoded.error());
  // An address to save is checked as a recipient is on the send page, with the same words; the
  // book keeps plain addresses, so a payment link is still refused here.
  if (p.op == "add") {
    if (auto recipient = winwallet::ParseRecipient(p.address); !recipient) return util::fail(recipient.error());
  }
  auto address = core::ParseAddress(p.address);
  if (!address) return util::fail(address.error());
  // The address as the parser writes it is used for both comparing and storing, so the spelling
  // typed by the user does not matter.
  const std::string canonical = address->String();
  auto saved = app.changeSettings([&](winwallet::Config& cfg) -> util::Status {
    // A new list every time: snapshots taken earlier keep the book they copied.
    std::vector<winwallet::BookEntry> book;
    // Entries for this address are left out whatever the operation, and "add" then appends the new
    // one. Adding a known address therefore renames it and moves it to the end instead of creating
    // a duplicate.
    for (const auto& entry : cfg.Book) {
      if (!winwallet::SameAddress(entry.Address, canonical)) book.push_back(entry);
    }
    if (p.op == "add") {
      std::string name(util::TrimSpace(p.name));
      // An entry without a name is shown by the first ten characters of its address and an
      // ellipsis.
      if (name.empty()) name = canonical.substr(0, 10) + "\u2026";
      book.push_back({std::move(name), canonical});
    }
    cfg.Book = std::move(book);
    return {};
  });
  if (!saved) return util::fail(saved.error());
  return stateReply(app);
}

MethodResult NameWallet(App& app, std::string_view raw) {
  NameParams p;
  if (auto decoded = decodeParams(raw, p); !decoded) return util::fail(decoded.error());
  std::string name(util::TrimSpace(p.name));
  // Characters, not bytes: every byte but the continuation bytes of UTF-8 starts one.
  const auto chars = std::count_if(name.begin(), name.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  // "é" takes two bytes, one of them a continuation byte, and counts once: 40 of them are 80 bytes
  // and pass, 41 are refused.
  if (static_cast<std::size_t>(chars) > kMaxWalletName) {
    return util::fail(fmt::format("A wallet name has at most {} characters.", kMaxWalletName));
  }
  const std::filesystem::path path(p.path.empty() ? app.snapshot().wallet : p.path);
  // The name is kept in the settings, not in the wallet file, so saving it would not reveal that
  // the file is missing.
  if (!somethingAt(path)) return util::fail(fmt::format("no file at {}", path.string()));
  auto saved = app.changeSettings([&](winwallet::Config& cfg) -> util::Status {
    cfg.SetWalletName(path, std::move(name));
    return {};
  });
  if (!saved) return util::fail(saved.error());
  return stateReply(app);
}

MethodResult SetFee(App& app, std::string_view raw) {
  OneText<kFee> p;
  if (auto decoded = decodeParams(raw, p); !decoded) return util::fail(decoded.error());
  auto units = winwallet::ParseAmount(p.value);
  if (!units) return util::fail(units.error());
  auto saved = app.changeSettings([&](winwallet::Config& cfg) -> util::Status {
    // Looked up inside the callback, so the minimum is that of the network in the settings being
    // changed. A fee equal to the minimum is accepted.
    const std::uint64_t min_fee = cfg.Params().MinFee;
    if (*units < min_fee) return util::fail(fmt::format("the minimum fee is {} QEL", winwallet::FormatAmount(min_fee)));
    cfg.Fee = winwallet::FormatAmount(*units);
    return {};
  });
  if (!saved) return util::fail(saved.error());
  return stateReply(app);
}

MethodResult SetNode(App& app, std::string_view raw) {
  OneText<kUrl> p;
  if (auto decoded = decodeParams(raw, p); !decoded) return util::fail(decoded.error());
  auto url = winwallet::CheckNodeURL(p.value);
  if (!url) return util::fail(url.error());
  // kDrop ends this run's overrides together with the change, so the node chosen here is the one
  // that gets used.
  auto saved = app.changeSettings(
      [&](winwallet::Config& cfg) -> util::Status {
        cfg.Node = *url;
        return {};
      },
      App::Overrides::kDrop);
  if (!saved) return util::fail(saved.error());
  return stateReply(app);
}

// Tries a node without choosing it: neither the settings nor the App's client is touched.
MethodResult TestNode(App&, std::string_view raw) {
  OneText<kUrl> p;
  if (auto decoded = decodeParams(raw, p); !decoded) return util::fail(decoded.error());
  auto url = winwallet::CheckNodeURL(p.value);
  if (!url) return util::fail(url.error());
  const util::Context ctx = util::Context::Background().WithTimeout(kTestNodeDeadline);
  // Started before the client is made, so the time shown includes its setup as well as the
  // request. A steady clock does not jump when the system time is corrected.
  const auto start = std::chrono::steady_clock::now();
  // Exactly this node: no fallbacks, so the answer is this node's own.
  auto client = winwallet::NewClient(*url);
  auto info = winwallet::GetInfo(*client, ctx);
  if (!info) return util::fail(info.error());
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  util::Json out = util::Json::object();
  out["info"] = *info;
  out["ms"] = ms.count();
  out["url"] = *url;
  out["insecure"] = winwallet::Insecure(*url);
  return out;
}

MethodResult SetNetwork(App& app, std::string_view raw) {
  OneText<kName> p;
  if (auto decoded = decodeParams(raw, p); !decoded) return util::fail(decoded.error());
  // A move to another network ends this run's -node and QEL_NETWORK, which were for the old one.
  const bool moves = p.value != app.snapshot().cfg.Network;
  // The callback returns SetNetwork's own status, so a name it refuses ends as an error here.
  // Choosing the network already in use is not a move and keeps this run's overrides.
  auto saved = app.changeSettings([&](winwallet::Config& cfg) { return cfg.SetNetwork(p.value); },
                                  moves ? App::Overrides::kDrop : App::Overrides::kKeep);
  if (!saved) return util::fail(saved.error());
  return stateReply(app);
}

}  // namespace methods
}  // namespace qel::bridge
