#include "host/page.h"

#include "host/page_text.h"
#include "util/quote.h"

namespace qel::host {

std::string InsertBootScript(std::string_view text, bool native, std::string_view token) {
  constexpr std::string_view kMarker = "<!--BOOT-->";
  const std::string boot = std::string("<script>window.QEL_NATIVE=") + (native ? "true" : "false") +
                           ";window.QEL_TOKEN=" + util::Quoted(token) + ";</script>";
  const std::size_t at = text.find(kMarker);
  if (at == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + boot.size());
  out.append(text.substr(0, at));
  out.append(boot);
  out.append(text.substr(at + kMarker.size()));
  return out;
}

std::string page(bool native, std::string_view token) {
  return InsertBootScript(PageText(), native, token);
}

}  // namespace qel::host
