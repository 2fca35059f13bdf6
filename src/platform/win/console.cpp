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

// The desktop start (giving the console up) comes with the graphical face on Windows.
void detachConsoleIfOwned() {}

}  // namespace qel::platform
