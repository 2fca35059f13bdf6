/*
 * Prepares what a command needs to talk to a node: a client that reports waits and fallbacks, and
 * contexts that Ctrl+C can cancel. The flag json silences the two notes written here, but
 * ShowWaitsOn is called either way.
 */
#include "cli/node_client.h"

#include <fmt/format.h>

#include <cstdio>

#include "cli/flags.h"
#include "cli/streams.h"
#include "cli/wait_notice.h"
#include "platform/interrupt.h"

namespace qel::cli {

std::shared_ptr<winwallet::Client> client(const winwallet::Config& cfg) {
  const bool quiet = flags().json;
  if (!quiet && winwallet::Insecure(cfg.Node)) {
    Err(fmt::format("Note: {} is not encrypted. It can see which addresses you look up, but it\n"
               "  cannot steal your coins: your key never leaves this machine.\n\n",
               cfg.Node));
  }
  auto node = winwallet::ClientFor(cfg);
  ShowWaitsOn(*node);
  if (!quiet) {
    node->SetSwitched([](const std::string& old_url, const std::string& new_url) {
      Err(fmt::format("Note: {} did not answer, using {} instead.\n\n", old_url, new_url));
    });
  }
  return node;
}

util::Context ctx() {
  util::Context context = util::Context::Background().WithCancel();
  // The handler holds its own copy of the context, so it does not depend on the local variable,
  // which is gone once this function returns.
  platform::OnInterrupt([context] { context.Cancel(); });
  return context;
}

}  // namespace qel::cli
