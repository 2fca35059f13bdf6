// The parts of util/files.h that are the same on every system; the system's own calls are in
// platform/<system>/files.cpp.
#include "util/files.h"

#include <sodium.h>

#include <cctype>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "util/files_internal.h"

namespace qel::util {
namespace {

std::mutex g_hook_mu;
SaveFaultHook g_hook;

bool IsHex16(std::string_view s) {
  return s.size() == 16 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

bool StepAllowed(SaveStep step, const std::filesystem::path& target) {
  std::lock_guard lock(g_hook_mu);
  return !g_hook || g_hook(step, target);
}

std::filesystem::path UniqueSibling(const std::filesystem::path& path, std::string_view suffix) {
  std::uint64_t r = 0;
  randombytes_buf(&r, sizeof r);
  std::filesystem::path sibling = path;
  sibling += fmt::format(".{:016x}", r) + std::string(suffix);
  return sibling;
}

void RemoveLeftovers(const std::filesystem::path& path, std::string_view suffix) {
  std::error_code ec;
  const std::string name = path.filename().string();
  std::filesystem::path fixed = path;
  fixed += std::string(suffix);
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(fixed, ec))) std::filesystem::remove(fixed, ec);
  std::filesystem::directory_iterator it(path.parent_path().empty() ? "." : path.parent_path(), ec);
  if (ec) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string other = it->path().filename().string();
    // name + "." + 16 hex digits + suffix, a regular file (never a folder or a link).
    if (other.size() != name.size() + 17 + suffix.size() || !other.starts_with(name + ".") || !other.ends_with(suffix)) {
      continue;
    }
    if (!IsHex16(std::string_view(other).substr(name.size() + 1, 16))) continue;
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() == std::filesystem::file_type::regular) std::filesystem::remove(it->path(), ec);
  }
}

Error SysError(std::string_view op, const std::filesystem::path& path, int errnum) {
  std::string reason = std::strerror(errnum);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return Error(fmt::format("{} {}: {}", op, path.string(), reason));
}

std::filesystem::path PathFromUtf8(std::string_view text) {
  // char8_t text is read as UTF-8 on every system; plain char would be taken in the legacy code
  // page on Windows.
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::filesystem::path WithSuffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path out = path;
  out += PathFromUtf8(suffix).native();
  return out;
}

bool NameTaken(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

void SetSaveFaultHookForTesting(SaveFaultHook hook) {
  std::lock_guard lock(g_hook_mu);
  g_hook = std::move(hook);
}

}  // namespace qel::util
