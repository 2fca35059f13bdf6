#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/desktop.h"
#include "platform/desktop_module.h"

namespace qel::platform {
namespace {

constexpr const char* kModuleName = "qel-wallet-gtk.so";

// Beside the program in a build folder; in its own folder under lib when installed. Both are
// found from where the program itself is, never from the working folder or the environment.
std::vector<std::filesystem::path> moduleCandidates() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const std::filesystem::path dir = program.parent_path();
  return {dir / kModuleName, (dir / QEL_DESKTOP_MODULE_DIR / kModuleName).lexically_normal()};
}

util::Result<Desktop*> loadFromProgramFolder() {
  const std::vector<std::filesystem::path> candidates = moduleCandidates();
  for (const std::filesystem::path& file : candidates) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) return OpenDesktopModule(file);
  }
  return util::fail(fmt::format("the program's window part ({}) is missing: reinstall the program", kModuleName));
}

std::once_flag load_once;
std::optional<util::Result<Desktop*>> loaded;

}  // namespace

bool HasBuiltInWindow() { return true; }

bool DisplayNamed() {
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (wl != nullptr && *wl != '\0');
}

util::Result<Desktop*> OpenDesktopModule(const std::filesystem::path& file) {
  // Kept for the life of the process: its window and threads may run until the end.
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    return util::fail(fmt::format("could not load {}: {}", file.string(), why != nullptr ? why : "unknown error"));
  }
  auto entry = reinterpret_cast<DesktopEntry>(dlsym(module, kDesktopEntry));
  if (entry == nullptr) return util::fail(fmt::format("{} is not the program's window part", file.string()));
  Desktop* desktop = entry(QEL_DESKTOP_INTERFACE);
  if (desktop == nullptr) {
    return util::fail(fmt::format("{} belongs to another version of the program: reinstall the program",
                                  file.string()));
  }
  return desktop;
}

util::Result<Desktop*> LoadDesktop() {
  std::call_once(load_once, [] { loaded = loadFromProgramFolder(); });
  return *loaded;
}

void PreloadDesktop() {
  std::thread([] { (void)LoadDesktop(); }).detach();
}

}  // namespace qel::platform
