// The one object behind the wallet page: the settings record, the open wallet's path, the cached
// node client and the background scan job, and the dispatch of page requests to the method table.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "bridge/dialogs.h"
#include "bridge/envelope.h"
#include "bridge/passphrase_guard.h"
#include "util/error.h"
#include "util/files.h"
#include "util/json.h"
#include "winwallet/activity.h"
#include "winwallet/client.h"
#include "winwallet/config.h"

namespace qel::bridge {

struct ScanState;    // the background history scan's live record
struct PrimedStatus; // a status report fetched before the page asked for it

// What the command line contributes to the bridge: the flags -node and -key (empty: not given).
struct AppOptions {
  std::string node{};
  std::optional<std::string> key{};
};

// How long the graphical wallet keeps a wiped scrypt table mapped after an unlock.
inline constexpr std::chrono::milliseconds kKeepScryptTableFor = std::chrono::minutes(2);

// What a method returns: a JSON value, nothing (no "result" in the reply), or an error.
using MethodResult = util::Result<std::optional<util::Json>>;

class App {
 public:
  App() = default;
  // Stops a status report fetched ahead and waits for it.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Loads the settings, applies QEL_NETWORK and the -node flag, chooses the wallet path.
  static std::unique_ptr<App> New(const AppOptions& options);

  struct Snapshot {
    winwallet::Config cfg;
    std::string wallet;
  };
  // A copy of the settings and the wallet path, taken under mu. When another program (or a
  // command) replaced the settings file since it was last read, the copy is read afresh first.
  Snapshot snapshot() const;
  // Applies one change to the settings file (read afresh under the settings lock, changed,
  // saved) and makes the record in memory the one written, with this run's -node and
  // QEL_NETWORK laid over it again. A change of node or network drops those for the rest of the
  // run: the user chose. On failure the record in memory stays as it was.
  enum class Overrides { kKeep, kDrop };
  util::Status changeSettings(const winwallet::ConfigChange& change, Overrides overrides = Overrides::kKeep);
  // The node client for the current network and node, re-made when either changed.
  std::shared_ptr<winwallet::Client> client();
  // The open wallet's address text, or why there is none.
  util::Result<std::string> address() const;

  // One page request: runs the method and wraps its outcome.
  ApiReply handle(std::int64_t id, std::string_view method, std::string_view params);
  // Runs the method by exact name, with the internal-error guard.
  MethodResult Call(std::string_view method, std::string_view params);

  void setDialogs(std::shared_ptr<Dialogs> dialogs);
  // The attached dialogs; never null once a host attached them.
  std::shared_ptr<Dialogs> dialogs() const;

  // Lock order: mu and scanMu are never held together, and neither across node traffic, key
  // stretching or a dialog.
  mutable std::mutex mu;
  mutable winwallet::Config cfg;           // guarded by mu; follows the settings file
  std::shared_ptr<winwallet::Client> cl;   // guarded by mu
  std::string clFor;                       // guarded by mu: "<network> <node url>"
  std::string wallet;                      // guarded by mu

  mutable std::mutex scanMu;
  std::shared_ptr<ScanState> scan;         // guarded by scanMu
  std::function<void()> scanCancel;        // guarded by scanMu

  std::atomic<bool> native{false};  // true when the page runs in the native window
  // True when the attached dialogs can show the desktop's own file dialogs (the window, or browser
  // mode with a display); otherwise the page uses the browser's file picker and downloads.
  std::atomic<bool> file_dialogs{false};

  // One key stretching at a time, and waits after wrong passphrases (for this run).
  PassphraseGuard passphrases;

  // The status report fetched ahead for the page's first ask (see PrimeStatus), and the one
  // thread that fetches it. Guarded by primeMu, which is never held across node traffic.
  std::mutex primeMu;
  std::shared_ptr<PrimedStatus> primed;
  std::jthread primer;

  // The chain height of the last status report: it tells the recent list how far to read.
  std::atomic<std::uint64_t> seenHeight{0};
  // Where the last recent list stood, for the wallet and node in recentFor ("<network> <node>
  // <address>"), so the next one reads only what is new. Guarded by recentMu, which is never
  // held across node traffic.
  std::mutex recentMu;
  std::optional<winwallet::RecentMark> recentMark;
  std::string recentFor;

 private:
  // Makes cfg the given file record with this run's overrides laid over it. Under mu.
  void adoptSettings(const winwallet::Config& file) const;

  // This run's -node flag and QEL_NETWORK: they change the record in memory only, and they are
  // laid over every fresh reading of the file. Guarded by mu.
  std::optional<std::string> runNode_;
  std::optional<std::string> runNetwork_;
  // Which version of the settings file cfg was read from. Guarded by mu.
  mutable std::optional<util::FileStamp> settingsStamp_;

  mutable std::mutex dialogsMu_;
  std::shared_ptr<Dialogs> dialogs_;
};

}  // namespace qel::bridge
