#include "host/redirect_page.h"

#include <mutex>

#include <fmt/format.h>

#include "util/files.h"
#include "winwallet/config.h"

namespace qel::host {
namespace {

std::mutex g_mu;
std::filesystem::path g_path;  // guarded by g_mu: what this run wrote, and where
std::string g_text;            // guarded by g_mu

}  // namespace

util::Result<std::filesystem::path> WriteRedirectPage(const std::string& url) {
  const std::filesystem::path dir = winwallet::DataDir();
  const std::filesystem::path path = dir / "open-wallet.html";
  // An earlier run's file leads to a server that is gone (or to whoever holds its port now).
  std::error_code ec;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) std::filesystem::remove(path, ec);
  if (auto made = util::MakeDirs(dir, 0700); !made) return std::unexpected(made.error());
  const std::string html = fmt::format(
      "<!doctype html>\n<meta charset=\"utf-8\">\n<meta name=\"referrer\" content=\"no-referrer\">\n"
      "<meta http-equiv=\"refresh\" content=\"0;url={0}\">\n<title>QEL Wallet</title>\n"
      "<p><a href=\"{0}\">Open the QEL wallet</a></p>\n",
      url);
  if (auto written = util::WriteFileAtomic(path, html, {.mode = 0600}); !written) {
    return std::unexpected(written.error());
  }
  std::lock_guard lock(g_mu);
  g_path = path;
  g_text = html;
  return path;
}

void RemoveRedirectPage() {
  std::lock_guard lock(g_mu);
  if (g_path.empty()) return;
  auto text = util::ReadFile(g_path, g_text.size() + 1);
  if (text && *text == g_text) {
    std::error_code ec;
    std::filesystem::remove(g_path, ec);
  }
  g_path.clear();
}

}  // namespace qel::host
