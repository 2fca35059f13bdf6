#include "cli/settings.h"

#include <cstdlib>

#include "cli/flags.h"
#include "cli/output.h"
#include "winwallet/client.h"

namespace qel::cli {

winwallet::Config loadConfig() {
  winwallet::Config cfg = winwallet::LoadConfig();
  if (const char* network = std::getenv("QEL_NETWORK"); network != nullptr && *network != '\0') {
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
