/*
 * Builds one command's settings in layers, each overriding the one before: the settings file,
 * QEL_NETWORK, then the node and fee flags.
 */
#include "cli/settings.h"

#include <cstdlib>

#include "cli/flags.h"
#include "cli/output.h"
#include "winwallet/client.h"

namespace qel::cli {

std::string networkFromEnvironment() {
  // getenv gives null for an unset variable, and a std::string must not be built from null.
  const char* network = std::getenv("QEL_NETWORK");
  return network == nullptr ? std::string() : std::string(network);
}

winwallet::Config loadConfig() {
  winwallet::Config cfg = winwallet::LoadConfig();
  if (auto network = networkFromEnvironment(); !network.empty()) {
    if (auto ok = cfg.SetNetwork(network); !ok) Die(ok.error());
  }
  return cfg;
}

winwallet::Config config() {
  winwallet::Config cfg = loadConfig();
  if (!flags().node.empty()) {
    auto url = winwallet::CheckNodeURL(flags().node);
    if (!url) Die(url.error());
    cfg.Node = *url;
  }
  if (!flags().fee.empty()) cfg.Fee = flags().fee;
  return cfg;
}

}  // namespace qel::cli
