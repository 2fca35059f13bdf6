#include "host/page.h"

#include <mutex>
#include <utility>

#include "host/page_text.h"
#include "platform/system_texts.h"
#include "util/json.h"
#include "util/quote.h"

namespace qel::host {

namespace {

std::mutex g_link_mu;
std::string g_start_link;  // guarded by g_link_mu

std::string startLink() {
  std::lock_guard lock(g_link_mu);
  return g_start_link;
}

}  // namespace

void SetStartLink(std::string link) {
  std::lock_guard lock(g_link_mu);
  g_start_link = std::move(link);
}

std::string InsertBootScript(std::string_view text, bool native, std::string_view token,
                             std::string_view start_link) {
  constexpr std::string_view kMarker = "<!--BOOT-->";
  std::string boot = std::string("<script>window.QEL_NATIVE=") + (native ? "true" : "false") +
                     ";window.QEL_TOKEN=" + util::Quoted(token) + ";";
  // The page names the system's own keys and window where they differ.
  if (platform::SystemName() == "Windows") boot += "window.QEL_WINDOWS=true;";
  if (!start_link.empty()) {
    // The link comes from whoever opened it (any web page can); as JSON with < > & escaped it
    // is one string literal that cannot close the script.
    boot += "window.QEL_LINK=" +
            util::DumpJSON(util::Json(std::string(start_link)), {.indent = -1, .escape_html = true}) + ";";
  }
  boot += "</script>";
  const std::size_t at = text.find(kMarker);
  if (at == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + boot.size());
  out.append(text.substr(0, at));
  out.append(boot);
  out.append(text.substr(at + kMarker.size()));
  return out;
}

std::string WithState(std::string_view page_text, const util::Json& state) {
  // The boot script is the page's first script; an escaped link in it holds no "</script>".
  constexpr std::string_view kEnd = "</script>";
  const std::size_t at = page_text.find(kEnd);
  if (at == std::string_view::npos) return std::string(page_text);
  const std::string script =
      "<script>window.QEL_STATE=" + util::DumpJSON(state, {.indent = -1, .escape_html = true}) + ";</script>";
  std::string out;
  out.reserve(page_text.size() + script.size());
  out.append(page_text.substr(0, at + kEnd.size()));
  out.append(script);
  out.append(page_text.substr(at + kEnd.size()));
  return out;
}

std::string page(bool native, std::string_view token) {
  return InsertBootScript(PageText(), native, token, startLink());
}

}  // namespace qel::host
