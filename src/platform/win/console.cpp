#include "platform/console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/win/text.h"

namespace qel::platform {

void PrepareStandardStreams() {
  // The program writes UTF-8; the console shows it as such only with this code page.
  ::SetConsoleOutputCP(CP_UTF8);
  // Binary output: "\n" stays "\n" instead of becoming "\r\n". A -json value, a signed
  // transaction's hex and every other output are then byte for byte what the Linux program
  // prints, so scripts and the files made from them are the same on both systems; consoles and
  // editors of current Windows show a lone "\n" as a line end. Standard input stays in text mode,
  // so that a line typed or piped as "...\r\n" reads as "...\n" (a passphrase never gains a "\r").
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(win::Utf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

// Looked up by name on first use, as the other optional system calls are.
void detachConsoleIfOwned() {
  using ProcessList = DWORD(WINAPI*)(LPDWORD, DWORD);
  using Free = BOOL(WINAPI*)();
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto list = reinterpret_cast<ProcessList>(reinterpret_cast<void*>(::GetProcAddress(kernel, "GetConsoleProcessList")));
  auto free = reinterpret_cast<Free>(reinterpret_cast<void*>(::GetProcAddress(kernel, "FreeConsole")));
  if (list == nullptr || free == nullptr) return;
  // Only this program on the console: the system made it for this start (from the Start menu or
  // Explorer), and its window would stay open beside the wallet. Started from a terminal, the
  // terminal's own processes are on it too (or the call fails): the console stays.
  DWORD processes[4];
  if (list(processes, 4) == 1) free();
}

}  // namespace qel::platform
