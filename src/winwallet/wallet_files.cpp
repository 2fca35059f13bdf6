#include "winwallet/wallet_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/fs.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <fmt/format.h>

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

util::Status SyncFolder(const std::filesystem::path& dir) {
  const std::filesystem::path d = dir.empty() ? "." : dir;
  const int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return util::fail(util::SysError("open", d, errno));
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL) return util::fail(util::SysError("sync", d, err));
  return {};
}

// Moves from to to, refusing to replace anything at to (an earlier plaintext backup may hold
// the only copy of another key).
util::Status RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return {};
    }
    err = errno;
  }
  if (err == EEXIST) {
    return util::fail(fmt::format("{} already exists -- move it somewhere safe first, it may hold coins", to.string()));
  }
  return util::fail(util::SysError("rename", from, err));
}

std::string LocalDate() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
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
  auto text = util::ReadFile(path, wallet::kMaxKeyFileBytes);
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
  auto ks = EncryptForWallet(key, passphrase);
  passphrase.wipe();
  if (!ks) return util::fail(ks.error());

  const std::filesystem::path fresh = path.string() + ".new";
  std::error_code ec;
  std::filesystem::remove(fresh, ec);  // a leftover from an interrupted run; failure shows in Save
  if (auto ok = wallet::Save(fresh, *ks); !ok) return ok;

  auto written = wallet::AddressOf(fresh);
  if (!written || written->Address != key.EthAddress().String()) {
    std::filesystem::remove(fresh, ec);
    return util::fail("could not verify the re-encrypted wallet; nothing was changed");
  }
  if (plaintext) {
    if (auto ok = RenameNoReplace(path, path.string() + ".plaintext-backup"); !ok) return ok;
  }
  if (::rename(fresh.c_str(), path.c_str()) != 0) return util::fail(util::SysError("rename", fresh, errno));
  return SyncFolder(path.parent_path());
}

util::Status Backup(const std::filesystem::path& source, const std::filesystem::path& destination) {
  auto bytes = util::ReadFile(source, wallet::kMaxKeyFileBytes);
  if (!bytes) return util::fail(bytes.error());
  std::error_code ec;
  const std::filesystem::path target =
      std::filesystem::is_directory(destination, ec) ? destination / BackupName(source) : destination;

  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return util::fail(fmt::format("{} already exists", target.string()));
    return util::fail(util::SysError("open", target, errno));
  }
  std::size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = ::write(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return util::fail(util::SysError("write", target, err));
    }
    done += static_cast<std::size_t>(n);
  }
  // A backup is only worth something once it is on the disk.
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return util::fail(util::SysError("sync", target, err));
  }
  if (::close(fd) != 0) return util::fail(util::SysError("close", target, errno));
  return SyncFolder(target.parent_path());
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
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return info;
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
