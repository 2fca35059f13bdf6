// The console on Windows: echo is a console input mode, type-ahead is the console's input buffer,
// and Ctrl+C arrives as a control event (platform/interrupt.h), whose watcher puts the mode back.
#include "platform/terminal.h"

#include <windows.h>

#include <io.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "platform/interrupt.h"
#include "platform/win/text.h"
#include "util/files.h"

namespace qel::platform {
namespace {

HANDLE ConsoleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// The mode a QuietTerminal found, which every way out restores.
HANDLE g_console = INVALID_HANDLE_VALUE;
DWORD g_saved_mode = 0;
bool g_quiet_held = false;

void WriteLineEnd() { ::_write(2, "\n", 1); }

// Echo off for the life of the object; lines still end at Return and Ctrl+C stays an event.
class NoEcho {
 public:
  NoEcho(HANDLE console, DWORD saved) : console_(console), saved_(saved) {
    if (!g_quiet_held) {
      g_console = console;
      g_saved_mode = saved;
    }
    ::SetConsoleMode(console, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT);
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;
  ~NoEcho() { ::SetConsoleMode(console_, saved_); }

 private:
  HANDLE console_;
  DWORD saved_;
};

// Grows a secret buffer without leaving copies behind.
void appendBytes(util::SecretBytes& buf, std::size_t& used, const char* bytes, std::size_t n) {
  if (used + n > buf.size()) {
    std::size_t size = buf.size() == 0 ? 128 : buf.size();
    while (size < used + n) size *= 2;
    util::SecretBytes bigger(size);
    if (used > 0) std::memcpy(bigger.data(), buf.data(), used);
    buf = std::move(bigger);
  }
  std::memcpy(buf.data() + used, bytes, n);
  used += n;
}

}  // namespace

struct NoEchoHolder {
  NoEchoHolder(HANDLE console, DWORD saved) : quiet(console, saved) {}
  NoEcho quiet;
};

bool IsTerminal(int fd) {
  DWORD mode = 0;
  return ::GetConsoleMode(ConsoleOf(fd), &mode) != 0;
}

util::Result<util::SecretBytes> ReadPasswordNoEcho(int fd) {
  const HANDLE console = ConsoleOf(fd);
  DWORD saved = 0;
  if (!::GetConsoleMode(console, &saved)) return util::fail(util::SysError("console mode", "stdin", EINVAL));

  // Ctrl+C: the watcher runs on the event's thread while ReadConsoleW waits; it restores the
  // console and ends the process, so the read never returns to us.
  const DWORD restore = g_quiet_held ? g_saved_mode : saved;
  const InterruptWatch watch = OnInterrupt([console, restore] {
    ::SetConsoleMode(console, restore);
    WriteLineEnd();
    EndByInterrupt();
  });

  util::SecretBytes line;
  std::size_t used = 0;
  bool ended = false;
  bool done = false;
  std::optional<util::Error> failure;
  {
    NoEcho quiet(console, saved);
    wchar_t chunk[256];
    while (!done) {
      DWORD n = 0;
      if (!::ReadConsoleW(console, chunk, static_cast<DWORD>(std::size(chunk)), &n, nullptr)) {
        const DWORD error = ::GetLastError();
        // The read was cut short by Ctrl+C: the watcher is ending the process.
        if (error == ERROR_OPERATION_ABORTED) {
          std::this_thread::sleep_for(std::chrono::seconds(2));
          continue;
        }
        failure = util::SysError("read", "stdin", win::ErrnoFrom(error));
        break;
      }
      if (n == 0) {
        ended = true;
        break;
      }
      std::wstring_view got(chunk, n);
      if (auto end = got.find(L'\n'); end != std::wstring_view::npos) {
        got = got.substr(0, end);
        done = true;
      }
      if (done && !got.empty() && got.back() == L'\r') got.remove_suffix(1);
      // Ctrl+Z then Return is the console's end of input (as Ctrl+D on Linux).
      if (done && used == 0 && got == L"\x1a") {
        ended = true;
        ::SecureZeroMemory(chunk, sizeof chunk);
        break;
      }
      std::string bytes = win::Utf8(got);
      appendBytes(line, used, bytes.data(), bytes.size());
      util::Wipe(bytes.data(), bytes.size());
      ::SecureZeroMemory(chunk, sizeof chunk);
    }
  }  // echo is back on here
  if (!StopWatching(watch)) {
    // The watcher was already taken to run: it ends the process.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (failure) return util::fail(*failure);
  if (ended && used == 0) return util::fail("no passphrase given (stdin closed)");
  util::SecretBytes out(used);
  if (used > 0) std::memcpy(out.data(), line.data(), used);
  return out;
}

QuietTerminal::QuietTerminal(int fd) {
  const HANDLE console = ConsoleOf(fd);
  DWORD saved = 0;
  if (g_quiet_held || !::GetConsoleMode(console, &saved)) return;
  fd_ = fd;
  g_quiet_held = true;
  g_console = console;
  g_saved_mode = saved;
  echo_off_ = std::make_unique<NoEchoHolder>(console, saved);
}

QuietTerminal::~QuietTerminal() {
  if (fd_ < 0) return;
  StopRestoringOnInterrupt();
  ::FlushConsoleInputBuffer(ConsoleOf(fd_));
  echo_off_.reset();
  g_quiet_held = false;
  g_console = INVALID_HANDLE_VALUE;
}

void RestoreQuietTerminal() {
  if (g_quiet_held) ::SetConsoleMode(g_console, g_saved_mode);
}

void QuietTerminal::Discard() {
  if (fd_ >= 0) ::FlushConsoleInputBuffer(ConsoleOf(fd_));
}

void QuietTerminal::RestoreOnInterrupt() {
  if (fd_ < 0 || watch_ != 0) return;
  watch_ = OnInterrupt([console = ConsoleOf(fd_)] {
    ::FlushConsoleInputBuffer(console);
    ::SetConsoleMode(console, g_saved_mode);
    WriteLineEnd();
    EndByInterrupt();
  });
}

void QuietTerminal::StopRestoringOnInterrupt() {
  if (watch_ == 0) return;
  // When the watcher was already taken to run, it ends the process; nothing to undo here.
  StopWatching(watch_);
  watch_ = 0;
}

}  // namespace qel::platform
