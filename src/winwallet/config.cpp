/*
 * Turns the settings file into a Config record and back, and settles where that file lives.
 * LoadConfig starts from an empty record, lets FromJSON copy in whatever is usable, then repairs
 * the network, node addresses and fee. UpdateConfig holds the file lock across load, change and
 * save; Save takes no lock itself, so calling it directly gives up that protection. SetNetwork and
 * SetWalletName alter only the record in memory, and last only if a save follows.
 */
#include "winwallet/config.h"

#include <cstdlib>

#include <fmt/format.h>

#include "platform/paths.h"
#include "util/files.h"
#include "util/quote.h"
#include "winwallet/nodes.h"

namespace qel::winwallet {
namespace {

// A settings file is small; a larger one is treated as unreadable (defaults).
constexpr std::size_t kMaxConfigBytes = 16u << 20;

// Leaves out untouched when the key is absent or holds another type, so the caller's earlier value
// stands.
void TakeString(const util::Json& obj, std::string_view key, std::string& out) {
  const util::Json* v = util::FindKey(obj, key);
  if (v != nullptr && v->is_string()) out = v->get<std::string>();
}

// Fills the record from the file's JSON; a field of the wrong type is skipped on its own.
void FromJSON(const util::Json& j, Config& c) {
  if (!j.is_object()) return;
  TakeString(j, "node", c.Node);
  TakeString(j, "network", c.Network);
  if (const util::Json* nodes = util::FindKey(j, "nodes"); nodes != nullptr && nodes->is_object()) {
    for (auto it = nodes->begin(); it != nodes->end(); ++it) {
      // Any network name is accepted here; LoadConfig drops the unsupported ones afterwards.
      if (it.value().is_string()) c.Nodes[it.key()] = it.value().get<std::string>();
    }
  }
  TakeString(j, "wallet", c.Wallet);
  TakeString(j, "fee", c.Fee);
  if (const util::Json* book = util::FindKey(j, "address_book"); book != nullptr && book->is_array()) {
    for (const util::Json& e : *book) {
      if (!e.is_object()) continue;
      BookEntry entry;
      TakeString(e, "name", entry.Name);
      TakeString(e, "address", entry.Address);
      // An entry is kept even when its name or address is missing, with that field empty. Order
      // and duplicates are preserved.
      c.Book.push_back(std::move(entry));
    }
  }
  if (const util::Json* names = util::FindKey(j, "wallet_names"); names != nullptr && names->is_object()) {
    for (auto it = names->begin(); it != names->end(); ++it) {
      // An empty name means "no name" in SetWalletName too, so none is stored.
      if (it.value().is_string() && !it.value().get<std::string>().empty()) {
        c.WalletNames[it.key()] = it.value().get<std::string>();
      }
    }
  }
}

// One spelling per file: "/home/me/.qel/./wallet.json" and "/home/me/.qel/wallet.json" are one.
std::string walletKey(const std::filesystem::path& path) {
  std::error_code ec;
  // Works on the text of the path only: the file need not exist and symbolic links are not
  // followed. If the working folder cannot be determined, the path is normalised as given.
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  return (ec ? path : full).lexically_normal().string();
}

std::string DefaultNodeFor(const std::string& network) {
  auto it = defaultNodes().find(network);
  return it == defaultNodes().end() ? std::string() : it->second;
}

}  // namespace

std::filesystem::path DataDir() {
  if (auto home = platform::PathFromEnvironment("QEL_HOME")) return *home;
  if (auto config = platform::UserConfigDir()) return *config / "QEL";
  if (auto home = platform::HomeDir()) return *home / ".qel";
  return ".qel";
}

std::filesystem::path DefaultWalletPath() { return DataDir() / "wallet.json"; }
std::filesystem::path ConfigPath() { return DataDir() / "wallet-config.json"; }

util::Result<util::FileLock> LockConfig() {
  if (auto ok = util::MakeDirs(DataDir(), 0700); !ok) return util::fail(ok.error());
  auto lock = util::LockFile(ConfigPath());
  // Only under the lock: without it, this could delete the temporary file of another program that
  // is halfway through a save.
  if (lock) util::RemoveLeftovers(ConfigPath(), ".tmp");
  return lock;
}

Config LoadConfig() {
  Config c;
  if (auto text = util::ReadRegularFile(ConfigPath(), kMaxConfigBytes)) {
    if (auto json = util::ParseJSON(*text)) FromJSON(*json, c);
  }
  // The stored node belonged to the rejected network, so it is cleared as well; otherwise it would
  // be used for mainnet. The fallback below then picks Nodes["mainnet"] or the built-in default.
  if (!IsSupportedNetwork(c.Network)) {
    c.Network = "mainnet";
    c.Node.clear();
  }
  std::erase_if(c.Nodes, [](const auto& entry) { return !IsSupportedNetwork(entry.first); });
  // Replaced addresses are swapped in Nodes before the fallback below reads from it, so a retired
  // address cannot come back through that route. Node is stored separately and needs its own
  // lookup. Each address is replaced once; chains are not followed.
  const auto& retired = retiredNodes();
  for (auto& [network, url] : c.Nodes) {
    if (auto it = retired.find(url); it != retired.end()) url = it->second;
  }
  if (auto it = retired.find(c.Node); it != retired.end()) c.Node = it->second;
  if (c.Node.empty()) {
    auto it = c.Nodes.find(c.Network);
    c.Node = (it != c.Nodes.end() && !it->second.empty()) ? it->second : DefaultNodeFor(c.Network);
  }
  if (c.Fee.empty()) c.Fee = "0.0001";
  return c;
}

// The lock lives until return, so both callbacks run while it is held. saved may be empty and is
// called only after a successful write; change must be callable. The record passed on includes the
// Nodes entry that Save adds.
util::Result<Config> UpdateConfig(const ConfigChange& change, const ConfigSaved& saved) {
  auto lock = LockConfig();
  if (!lock) return util::fail(lock.error());
  Config cfg = LoadConfig();
  if (auto changed = change(cfg); !changed) return util::fail(changed.error());
  if (auto written = cfg.Save(); !written) return util::fail(written.error());
  if (saved) saved(cfg);
  return cfg;
}

// Empty fields other than node are left out, which reads back as the same empty value before
// LoadConfig applies its defaults. Only the record's own fields are written, so other keys in the
// file do not survive an update.
util::Json Config::ToJSON() const {
  util::Json j = util::Json::object();
  j["node"] = Node;
  if (!Network.empty()) j["network"] = Network;
  if (!Nodes.empty()) {
    util::Json nodes = util::Json::object();
    for (const auto& [network, url] : Nodes) nodes[network] = url;
    j["nodes"] = std::move(nodes);
  }
  if (!Wallet.empty()) j["wallet"] = Wallet;
  if (!Fee.empty()) j["fee"] = Fee;
  if (!Book.empty()) {
    util::Json book = util::Json::array();
    for (const auto& e : Book) book.push_back(util::Json::object({{"name", e.Name}, {"address", e.Address}}));
    j["address_book"] = std::move(book);
  }
  if (!WalletNames.empty()) {
    util::Json names = util::Json::object();
    for (const auto& [path, name] : WalletNames) names[path] = name;
    j["wallet_names"] = std::move(names);
  }
  return j;
}

std::string Config::WalletName(const std::filesystem::path& path) const {
  auto it = WalletNames.find(walletKey(path));
  return it == WalletNames.end() ? std::string() : it->second;
}

// Uses the same walletKey as WalletName, so a name set through a relative path is found through
// the absolute one. Forgetting a name that was never set does nothing.
void Config::SetWalletName(const std::filesystem::path& path, std::string name) {
  if (name.empty()) WalletNames.erase(walletKey(path));
  else WalletNames[walletKey(path)] = std::move(name);
}

util::Status Config::Save() {
  if (auto ok = util::MakeDirs(DataDir(), 0700); !ok) return ok;
  // Remembers the current node under its network, so that switching away and back restores it.
  Nodes[Network] = Node;
  return util::WriteFileAtomic(ConfigPath(), util::DumpJSON(ToJSON(), {.indent = 2}) + "\n", {.mode = 0600});
}

util::Status Config::SetNetwork(std::string_view name) {
  const std::string wanted(name);
  if (!IsSupportedNetwork(wanted)) {
    return util::fail(fmt::format("this wallet is for mainnet only (asked for {})", util::Quoted(name)));
  }
  // Must come before Network changes, or the old network's node would be filed under the new one.
  // Choosing the current network again therefore keeps a non-empty Node, while an empty one
  // becomes the default.
  Nodes[Network] = Node;
  Network = wanted;
  auto it = Nodes.find(wanted);
  Node = (it != Nodes.end() && !it->second.empty()) ? it->second : DefaultNodeFor(wanted);
  return {};
}

core::Params Config::Params() const {
  if (auto p = core::ParamsFor(Network)) return *p;
  return core::ParamsFor("mainnet").value();
}

}  // namespace qel::winwallet
