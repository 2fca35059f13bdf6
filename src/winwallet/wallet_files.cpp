#include "winwallet/wallet_files.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <fmt/format.h>

#include "platform/local_time.h"
#include "util/files.h"
#include "util/hex.h"
#include "wallet/key_file.h"
#include "wallet/keystore.h"
#include "winwallet/config.h"

namespace qel::winwallet {
namespace {

constexpr const char* kCreatedBy = "qel-wallet (windows)";

util::Error NotAWalletFile(const std::filesystem::path& path) {
  return util::Error(fmt::format("{} is not a QEL wallet file", path.filename().string()));
}

util::Status CheckPassphrase(const util::SecretBytes& passphrase) {
  if (passphrase.size() < kMinPassphraseBytes) {
    return util::fail(fmt::format("please use at least {} characters; a few unrelated words make a good passphrase",
                                  kMinPassphraseBytes));
  }
  return {};
}

util::Result<wallet::Keystore> EncryptForWallet(const core::PrivateKey& key, const util::SecretBytes& passphrase) {
  auto ks = wallet::Encrypt(key, passphrase);
  if (ks) ks->CreatedBy = kCreatedBy;
  return ks;
}

// Writes a file that must not exist yet through a temporary file, so that the name shows either
// nothing or the complete file. "<path> already exists" (and the advice) when something is there.
util::Status WriteNewFile(const std::filesystem::path& target, std::string_view bytes, std::string_view advice = "") {
  auto exists = [&] { return util::NameTaken(target); };
  auto refuse = [&] { return util::fail(fmt::format("{} already exists{}", target.string(), advice)); };
  if (exists()) return refuse();
  auto ok = util::WriteFileAtomic(target, bytes, {.mode = 0600, .no_overwrite = true});
  // The final rename refused: something took the name meanwhile, and that is what the caller
  // has to hear.
  if (!ok && ok.error().message().starts_with("rename ") && exists()) return refuse();
  return ok;
}

std::string LocalDate() {
  const std::tm tm = platform::LocalTime(std::time(nullptr)).value_or(std::tm{});
  return fmt::format("{:04d}-{:02d}-{:02d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace

util::Error ErrWrongPassphrase() {
  return util::Error("wrong passphrase, or the wallet file is damaged", util::ErrorKind::WalletWrongPassphrase);
}

void to_json(util::Json& out, const WalletInfo& info) {
  out = util::Json::object();
  out["path"] = info.Path;
  out["exists"] = info.Exists;
  if (!info.Address.empty()) out["address"] = info.Address;
  out["encrypted"] = info.Encrypted;
  if (!info.Error.empty()) out["error"] = info.Error;
}

util::Result<core::PrivateKey> Unlock(const std::filesystem::path& path, util::SecretBytes passphrase) {
  auto text = util::ReadRegularFile(path, wallet::kMaxKeyFileBytes);
  if (!text) return util::fail(text.error());
  auto json = util::ParseJSON(*text);
  if (!json) return util::fail(NotAWalletFile(path));

  // First look: the two keys that tell a plaintext file from an encrypted one.
  if (!json->is_null()) {
    if (!json->is_object()) return util::fail(NotAWalletFile(path));
    const util::Json* pk = util::FindKey(*json, "private_key");
    const util::Json* version = util::FindKey(*json, "version");
    if (pk != nullptr && !pk->is_null() && !pk->is_string()) return util::fail(NotAWalletFile(path));
    if (version != nullptr && !version->is_null() && !version->is_number_integer()) {
      return util::fail(NotAWalletFile(path));
    }
    if (pk != nullptr && pk->is_string() && !pk->get_ref<const std::string&>().empty()) {
      passphrase.wipe();
      auto loaded = wallet::Load(path, [](const std::string&) -> util::Result<util::SecretBytes> {
        return util::fail("unexpected prompt");
      });
      if (!loaded) return util::fail(loaded.error());
      return std::move(loaded->Key);
    }
  }

  auto ks = wallet::KeystoreFromJSON(*json);
  if (!ks || ks->Version == 0) return util::fail(NotAWalletFile(path));
  auto key = wallet::Decrypt(*ks, passphrase);
  passphrase.wipe();
  if (!key) {
    if (key.error().is(util::ErrorKind::KeystoreWrongPassphrase)) return util::fail(ErrWrongPassphrase());
    return util::fail(key.error());
  }
  if (!ks->Address.empty()) {
    std::string stored = ks->Address;
    if (stored.starts_with("0x") || stored.starts_with("0X")) stored.erase(0, 2);
    std::transform(stored.begin(), stored.end(), stored.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    if (stored != key->EthAddress().String().substr(2)) {
      key->Zero();
      return util::fail("the address written in this wallet file does not match its key; the file has been altered");
    }
  }
  return std::move(*key);
}

util::Status CreateWallet(const std::filesystem::path& path, const core::PrivateKey& key, util::SecretBytes passphrase) {
  if (auto ok = CheckPassphrase(passphrase); !ok) return ok;
  auto ks = EncryptForWallet(key, passphrase);
  passphrase.wipe();
  if (!ks) return util::fail(ks.error());
  return wallet::Save(path, *ks);
}

util::Status Reencrypt(const std::filesystem::path& path, const core::PrivateKey& key, util::SecretBytes passphrase,
                       bool plaintext) {
  if (auto ok = CheckPassphrase(passphrase); !ok) return ok;
  auto target = WalletTarget(path);
  if (!target) return util::fail(target.error());
  auto ks = EncryptForWallet(key, passphrase);
  passphrase.wipe();
  if (!ks) return util::fail(ks.error());

  // Left by runs that were killed; the caller's lock means no live run owns them.
  util::RemoveLeftovers(*target, ".new");
  const std::filesystem::path fresh = util::UniqueSibling(*target, ".new");
  if (auto ok = wallet::Save(fresh, *ks); !ok) return ok;
  std::error_code ec;
  struct RemoveFresh {
    const std::filesystem::path& fresh;
    bool keep = false;
    ~RemoveFresh() {
      std::error_code ec;
      if (!keep) std::filesystem::remove(fresh, ec);
    }
  } remove_fresh{fresh};

  auto written = wallet::AddressOf(fresh);
  if (!written || written->Address != key.EthAddress().String()) {
    return util::fail("could not verify the re-encrypted wallet; nothing was changed");
  }
  if (plaintext) {
    // The plaintext file is copied aside rather than moved, so that the wallet's own name holds
    // a complete key file at every moment, whatever step a crash stops at.
    auto original = util::ReadRegularFile(*target, wallet::kMaxKeyFileBytes);
    if (!original) return util::fail(original.error());
    const std::filesystem::path backup = util::WithSuffix(*target, ".plaintext-backup");
    // A backup with the very same bytes is the one an interrupted run left behind.
    auto earlier = util::ReadRegularFile(backup, wallet::kMaxKeyFileBytes);
    auto kept = earlier && *earlier == *original
                    ? util::Status{}
                    : WriteNewFile(backup, *original, " -- move it somewhere safe first, it may hold coins");
    if (!kept) return kept;
  }
  auto replaced = util::ReplaceFile(fresh, *target);
  // Once renamed, the fresh file is the wallet: it must not be removed, even when only the
  // folder's sync failed.
  if (replaced || !std::filesystem::exists(fresh, ec)) remove_fresh.keep = true;
  return replaced;
}

util::Result<std::filesystem::path> WalletTarget(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return path;
  auto resolved = std::filesystem::canonical(path, ec);
  if (!ec) return resolved;
  const auto link = std::filesystem::read_symlink(path, ec);
  return util::fail(fmt::format("{} is a link to {}, which does not exist", path.string(), link.string()));
}

util::Result<util::FileLock> LockWallet(const std::filesystem::path& path) {
  auto target = WalletTarget(path);
  if (!target) return util::fail(target.error());
  return util::LockFile(*target);
}

util::Result<std::filesystem::path> Backup(const std::filesystem::path& source,
                                           const std::filesystem::path& destination) {
  auto bytes = util::ReadRegularFile(source, wallet::kMaxKeyFileBytes);
  if (!bytes) return util::fail(bytes.error());
  std::error_code ec;
  const auto taken = [](const std::filesystem::path& target) { return util::NameTaken(target); };
  if (std::filesystem::is_directory(destination, ec)) {
    // Into a folder: the dated name, or the next free "-2", "-3" ... when a backup of the same
    // day is there already (a backup right after passwd). The no-replace rename of WriteNewFile
    // decides; a name found taken only moves on to the next one.
    const std::string name = BackupName(source);
    const std::string stem = name.substr(0, name.size() - std::string_view(".json").size());
    for (int n = 1; n <= kMaxBackupsADay; ++n) {
      const std::filesystem::path target = destination / (n == 1 ? name : fmt::format("{}-{}.json", stem, n));
      auto written = WriteNewFile(target, *bytes);
      if (written) return target;
      if (!taken(target)) return util::fail(written.error());
    }
    return util::fail(fmt::format("{} already holds {} backups of this wallet from today; pick another folder",
                                  destination.string(), kMaxBackupsADay));
  }
  // A file name: its folder must be there (a stick that is not mounted is a missing folder).
  const std::filesystem::path folder = destination.parent_path();
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
    if (taken(folder)) return util::fail(fmt::format("{} is not a folder", folder.string()));
    return util::fail(fmt::format("the folder {} does not exist", folder.string()));
  }
  if (auto written = WriteNewFile(destination, *bytes); !written) return util::fail(written.error());
  return destination;
}

std::string BackupName(const std::filesystem::path& path) {
  std::string address;
  if (auto a = wallet::AddressOf(path)) address = a->Address;
  if (address.starts_with("0x")) address.erase(0, 2);
  return fmt::format("qel-wallet-{}-{}.json", address.substr(0, std::min<std::size_t>(8, address.size())), LocalDate());
}

WalletInfo Inspect(const std::filesystem::path& path) {
  WalletInfo info;
  info.Path = path.string();
  if (auto target = WalletTarget(path); !target) {
    info.Exists = true;
    info.Error = target.error().message();
    return info;
  }
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return info;
  info.Exists = true;
  if (auto a = wallet::AddressOf(path)) {
    info.Address = a->Address;
    info.Encrypted = a->Encrypted;
  } else {
    info.Error = a.error().message();
  }
  return info;
}

std::vector<WalletInfo> ListWallets() {
  const std::filesystem::path dir = DataDir();
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return {};
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return {};
    const std::string name = it->path().filename().string();
    if (name.ends_with(".json") && name != "wallet-config.json") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::vector<WalletInfo> out;
  for (const auto& name : names) {
    WalletInfo info = Inspect(dir / name);
    if (!info.Address.empty()) out.push_back(std::move(info));
  }
  return out;
}

}  // namespace qel::winwallet
