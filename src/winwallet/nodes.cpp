/*
 * Holds the wallet's fixed tables of networks and node URLs, put together from host names set at
 * build time. The URL constants are built first, and the fallback, default, retired and preset
 * tables reuse them, so a changed host reaches every table that names it. Each table is a
 * function-local static, built on first call and returned by reference, so callers share one
 * unchanging copy.
 */
#include "winwallet/nodes.h"

#include <algorithm>

namespace qel::winwallet {
namespace {

const std::string kDefaultHost = QEL_DEFAULT_NODE_HOST;
const std::string kSecondHost = QEL_SECOND_NODE_HOST;
const std::string kRetiredHost = QEL_RETIRED_NODE_HOST;

// Must stay below the host constants: within one source file these are initialized in order of
// definition, and an earlier place would read a host not yet built.
const std::string kDefaultNode = "https://" + kDefaultHost + ":18182/rpc";
const std::string kSecondNode = "http://" + kSecondHost + ":18182/rpc";

}  // namespace

// A name added here gets no nodes by itself; the tables below need a row for it too.
const std::vector<std::string>& supportedNetworks() {
  static const std::vector<std::string> networks{"mainnet"};
  return networks;
}

bool IsSupportedNetwork(const std::string& name) {
  const auto& list = supportedNetworks();
  return std::find(list.begin(), list.end(), name) != list.end();
}

const std::map<std::string, std::vector<std::string>>& fallbackNodes() {
  static const std::map<std::string, std::vector<std::string>> table{{"mainnet", {kDefaultNode, kSecondNode}}};
  return table;
}

const std::map<std::string, std::string>& defaultNodes() {
  // Taken from the fallback table so that the two cannot disagree. The list there must not be
  // empty, because front() needs an element.
  static const std::map<std::string, std::string> table{{"mainnet", fallbackNodes().at("mainnet").front()}};
  return table;
}

const std::map<std::string, std::string>& retiredNodes() {
  // Keys are whole URLs matched exactly, so scheme, port and path each count, and every old form
  // needs its own row.
  static const std::map<std::string, std::string> table{
      {"http://" + kDefaultHost + ":18182/rpc", kDefaultNode},
      {"https://" + kDefaultHost + "/api/rpc", kDefaultNode},
      {"http://" + kRetiredHost + ":28181/rpc", kDefaultNode},
      {"https://" + kRetiredHost + ":28181/rpc", kDefaultNode},
      {"http://" + kRetiredHost + ":18181/rpc", kDefaultNode},
      {"https://" + kRetiredHost + ":18181/rpc", kDefaultNode},
  };
  return table;
}

const std::map<std::string, std::vector<Preset>>& nodePresets() {
  static const std::map<std::string, std::vector<Preset>> table{
      {"mainnet",
       {
           {kDefaultHost + " (default)", kDefaultNode},
           {kSecondHost, kSecondNode},
           {"This computer", "http://127.0.0.1:18182/rpc"},
       }},
  };
  return table;
}

std::string ExampleNodeURL() { return std::string("http://") + QEL_EXAMPLE_NODE_HOST + ":28181/rpc"; }

}  // namespace qel::winwallet
