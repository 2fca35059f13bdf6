// The data folder and the settings record with its file.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/params.h"
#include "util/error.h"
#include "util/files.h"
#include "util/json.h"

namespace qel::winwallet {

// QEL_HOME when set and not empty; else the user's configuration folder + "QEL"; else the home
// folder + ".qel" (or ".qel" in the working folder). Decided on every call.
std::filesystem::path DataDir();
std::filesystem::path DefaultWalletPath();  // DataDir() / "wallet.json"
std::filesystem::path ConfigPath();         // DataDir() / "wallet-config.json"
// The lock held around every read-modify-write of the settings file. Once it is held, the
// temporary files of killed runs are removed.
util::Result<util::FileLock> LockConfig();

struct BookEntry {
  std::string Name;
  std::string Address;
};

struct Config {
  std::string Node;
  std::string Network;
  std::map<std::string, std::string> Nodes;  // written in sorted key order
  std::string Wallet;
  std::string Fee;
  std::vector<BookEntry> Book;
  // Names the user gave wallet files, by the file's path; kept here so key files stay standard.
  std::map<std::string, std::string> WalletNames;  // written in sorted key order

  // The name given to the wallet file at path, or the empty text.
  std::string WalletName(const std::filesystem::path& path) const;
  // Names the wallet file at path; an empty name forgets it.
  void SetWalletName(const std::filesystem::path& path, std::string name);

  // Writes the settings file atomically (records Node as Nodes[Network] first).
  util::Status Save();
  // Switches network; "this wallet is for mainnet only (asked for %q)" for unsupported names.
  util::Status SetNetwork(std::string_view name);
  // The network's parameters, or mainnet's when Network is unknown.
  core::Params Params() const;

  util::Json ToJSON() const;
};

// Reads the settings file; never fails (defaults stand in for what cannot be read).
Config LoadConfig();

// One change of the settings, made to the record as the file holds it at that moment.
using ConfigChange = std::function<util::Status(Config& cfg)>;
// Told the record just written, while the settings lock is still held, so that copies kept in
// memory are updated in the order of the writes.
using ConfigSaved = std::function<void(const Config& written)>;

// Every change of the settings goes through here, so that two programs on one data folder never
// save a stale copy over each other's changes: under the settings lock, the file is read afresh,
// the one change is applied and the record is saved. A change that fails leaves the file as it
// was and returns its error; so does a failed save. On success the record written is returned.
util::Result<Config> UpdateConfig(const ConfigChange& change, const ConfigSaved& saved = {});

}  // namespace qel::winwallet
