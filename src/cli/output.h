// The two ways every command ends or reports: a fatal error line, and one JSON value.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>

#include "util/error.h"
#include "util/json.h"

namespace qel::cli {

// Writes "Error: " + message + "\n" to standard error and ends the process with status 1.
[[noreturn]] void Die(std::string_view message);

// The error's sentence, as "%v" shows it, with a cancellation by Ctrl+C in words. A call that
// Ctrl+C ended prints "Cancelled." alone (status 1).
[[noreturn]] void Die(const util::Error& error);

// The error's sentence for the person: "context canceled" inside it becomes "cancelled".
std::string ErrorText(const util::Error& error);

// Formats with fmt ("{}" placeholders; quote user text with util::Quoted for %q).
template <class... Args>
[[noreturn]] void Die(fmt::format_string<Args...> format, Args&&... args) {
  Die(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

// Writes the value to standard output, indented by two spaces, with < > & escaped as
// \u003c \u003e \u0026, and a line end. Key order is the value's own: records insert their
// fields in declaration order; build ad-hoc maps with sorted keys (e.g. from a std::map).
void PrintJSON(const util::Json& value);

}  // namespace qel::cli
