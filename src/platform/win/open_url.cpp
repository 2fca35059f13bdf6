#include "platform/open_url.h"

#include <windows.h>

#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "platform/win/text.h"

namespace qel::platform {
namespace {

// One argument as the C runtime's command-line parser reads it back: quoted when it has spaces,
// tabs or quotes (or is empty), backslashes doubled only where they precede a quote.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

util::Status StartProgram(const std::vector<std::string>& argv, std::function<void(int)> on_exit) {
  if (argv.empty()) return util::fail("no program to start");
  std::wstring command;
  for (const std::string& a : argv) {
    if (!command.empty()) command += L' ';
    command += Quoted(win::Wide(a));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // No handle of this process is inherited (the server's sockets must not live on in a browser
  // started from here); no console window of its own.
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                        nullptr, nullptr, &startup, &process)) {
    return util::fail(fmt::format("could not start {}: {}", argv[0], std::strerror(win::ErrnoFrom(::GetLastError()))));
  }
  ::CloseHandle(process.hThread);
  std::thread([child = process.hProcess, on_exit = std::move(on_exit)] {
    ::WaitForSingleObject(child, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(child, &code);
    ::CloseHandle(child);
    if (on_exit) on_exit(static_cast<int>(code));
  }).detach();
  return {};
}

util::Status openURL(const std::string& url, std::function<void(const util::Error&)> on_failure) {
  std::function<void(int)> on_exit;
  if (on_failure) {
    on_exit = [on_failure = std::move(on_failure)](int status) {
      if (status != 0) on_failure(util::Error(fmt::format("the URL handler ended with status {}", status)));
    };
  }
  return StartProgram({"rundll32.exe", "url.dll,FileProtocolHandler", url}, std::move(on_exit));
}

// Explorer, not the URL handler: a folder's path is never taken for a program to run.
void OpenFolder(const std::string& path) { (void)StartProgram({"explorer.exe", path}); }

}  // namespace qel::platform
