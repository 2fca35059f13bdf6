#include "bridge/app.h"

#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

#include "bridge/methods.h"
#include "bridge/reply_guard.h"
#include "util/quote.h"
#include "wallet/scrypt_table.h"
#include "winwallet/wallet_files.h"

namespace qel::bridge {

App::~App() {
  std::jthread running;
  {
    std::lock_guard lock(primeMu);
    running = std::move(primer);
  }
  // Its stop token ends the node traffic; the join then waits only for that.
  if (running.joinable()) running.request_stop();
}

std::unique_ptr<App> App::New(const AppOptions& options) {
  auto app = std::make_unique<App>();
  // The graphical wallet unlocks for every send, export and passphrase change, often minutes
  // apart: it keeps one wiped scrypt table mapped between them, so the next unlock does not wait
  // for the kernel to supply 256 MiB of pages again.
  wallet::ScryptTable::KeepBetweenUses(kKeepScryptTableFor);
  if (const char* network = std::getenv("QEL_NETWORK"); network != nullptr && *network != '\0') {
    app->runNetwork_ = network;
  }
  if (!options.node.empty()) {
    if (auto url = winwallet::CheckNodeURL(options.node)) app->runNode_ = *url;
  }
  {
    std::lock_guard lock(app->mu);
    app->settingsStamp_ = util::StampOf(winwallet::ConfigPath());
    app->adoptSettings(winwallet::LoadConfig());
  }
  if (options.key) {
    app->wallet = *options.key;
  } else if (!app->cfg.Wallet.empty() && !winwallet::Inspect(app->cfg.Wallet).Address.empty()) {
    app->wallet = app->cfg.Wallet;
  } else {
    app->wallet = winwallet::DefaultWalletPath().string();
  }
  return app;
}

void App::adoptSettings(const winwallet::Config& file) const {
  cfg = file;
  if (runNetwork_) (void)cfg.SetNetwork(*runNetwork_);  // an unsupported name keeps the saved network
  if (runNode_) cfg.Node = *runNode_;
}

App::Snapshot App::snapshot() const {
  std::lock_guard lock(mu);
  // The stamp is taken before the file is read: a replacement in between is read again next time.
  if (auto stamp = util::StampOf(winwallet::ConfigPath()); stamp != settingsStamp_) {
    settingsStamp_ = stamp;
    adoptSettings(winwallet::LoadConfig());
  }
  return Snapshot{cfg, wallet};
}

util::Status App::changeSettings(const winwallet::ConfigChange& change, Overrides overrides) {
  auto written = winwallet::UpdateConfig(change, [&](const winwallet::Config& file) {
    // Still under the settings lock: two changes of this run land in memory in the order they
    // were written.
    std::lock_guard lock(mu);
    if (overrides == Overrides::kDrop) {
      runNode_.reset();
      runNetwork_.reset();
    }
    settingsStamp_ = util::StampOf(winwallet::ConfigPath());
    adoptSettings(file);
  });
  if (!written) return util::fail(written.error());
  return {};
}

std::shared_ptr<winwallet::Client> App::client() {
  const Snapshot snap = snapshot();
  const std::string key = snap.cfg.Network + " " + snap.cfg.Node;
  std::lock_guard lock(mu);
  if (cl && clFor == key) return cl;
  cl = winwallet::ClientFor(snap.cfg);
  clFor = key;
  return cl;
}

util::Result<std::string> App::address() const {
  const winwallet::WalletInfo info = winwallet::Inspect(snapshot().wallet);
  if (!info.Exists) return util::fail("no wallet is open");
  if (info.Address.empty()) return util::fail(info.Error);
  return info.Address;
}

ApiReply App::handle(std::int64_t id, std::string_view method, std::string_view params) {
  ApiReply reply;
  reply.id = id;
  MethodResult outcome = Call(method, params);
  if (outcome) {
    if (std::string inexact = *outcome ? FirstInexactNumber(**outcome) : std::string(); !inexact.empty()) {
      reply.error = InexactMessage(inexact);
      return reply;
    }
    reply.ok = true;
    reply.result = std::move(*outcome);
  } else {
    reply.error = UserMessage(outcome.error());
  }
  return reply;
}

MethodResult App::Call(std::string_view method, std::string_view params) {
  const Method fn = FindMethod(method);
  if (fn == nullptr) return util::fail("unknown method " + util::Quoted(method));
  // A method that fails in a way it did not foresee must not take the program down; the page
  // gets one plain sentence and later calls work as before.
  try {
    return fn(*this, params);
  } catch (...) {
    return util::fail("internal error in " + std::string(method));
  }
}

void App::setDialogs(std::shared_ptr<Dialogs> dialogs) {
  std::lock_guard lock(dialogsMu_);
  dialogs_ = std::move(dialogs);
}

std::shared_ptr<Dialogs> App::dialogs() const {
  std::lock_guard lock(dialogsMu_);
  return dialogs_;
}

}  // namespace qel::bridge
