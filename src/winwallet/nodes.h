// The built-in node tables: default and fallback public nodes, retired URLs, presets.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qel::winwallet {

struct Preset {
  std::string Label;
  std::string URL;
};

// The networks the wallet works with ("mainnet" only).
const std::vector<std::string>& supportedNetworks();
bool IsSupportedNetwork(const std::string& name);

// Network name -> public node URLs in failover order.
const std::map<std::string, std::vector<std::string>>& fallbackNodes();
// Network name -> the default node (the first fallback).
const std::map<std::string, std::string>& defaultNodes();
// Old node URL -> the URL that replaces it.
const std::map<std::string, std::string>& retiredNodes();
// Network name -> the node choices offered to the user.
const std::map<std::string, std::vector<Preset>>& nodePresets();

// "http://<example host>:28181/rpc", shown when a node URL is refused.
std::string ExampleNodeURL();

}  // namespace qel::winwallet
