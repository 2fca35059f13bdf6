// The page text a host shows: the embedded page with its boot script in place.
#pragma once

#include <string>
#include <string_view>

#include "util/json.h"

namespace qel::host {

// The page's background colour (its style sheet's --bg), which the window shows before the page
// paints its first frame.
inline constexpr std::string_view kPageBackground = "#0a0e13";

// The page with "<script>window.QEL_NATIVE=...;window.QEL_TOKEN=...;</script>" in place of the
// first "<!--BOOT-->"; every other byte as built. The window passes true and an empty token.
std::string page(bool native, std::string_view token);

// The same for any page text (the embedded one above uses this). A non-empty start link (the
// qel: link the program was started with) adds "window.QEL_LINK=<the link as a JSON string>;",
// written so that no text can end the script element early.
std::string InsertBootScript(std::string_view text, bool native, std::string_view token,
                             std::string_view start_link = {});

// The page with its first `state` reply put in after the boot script, as
// "<script>window.QEL_STATE=<the reply as JSON>;</script>", so that it boots without asking for
// it. The reply is written so that no text in it can end the script element early.
std::string WithState(std::string_view page_text, const util::Json& state);

// The payment link the graphical face was started with, shown on the send page; empty for none.
void SetStartLink(std::string link);

}  // namespace qel::host
