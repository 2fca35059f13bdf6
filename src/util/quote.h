// Quoting of user-supplied text inside messages: double quotes, backslash escapes for quote,
// backslash and control characters, \x for bytes that are not UTF-8, \u or \U for other
// non-printable characters. The same rule everywhere a message shows such a text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qel::util {

std::string Quoted(std::string_view text);

// Outside text (from a node, a file, a file name) as it may reach a terminal: the same escapes
// as Quoted for C0 controls, DEL, C1 controls, bytes that are not UTF-8 and the bidirectional
// embeddings, overrides, isolates and marks, so that the text can neither drive the terminal
// nor reorder what is shown around it. Everything else, quotes and backslashes included, is
// kept as is. keep_line_ends keeps '\n' for texts that are meant to span lines.
std::string Visible(std::string_view text, bool keep_line_ends = false);

// The text cut to at most max_bytes (never inside a UTF-8 sequence), with " ...(cut)" after it
// when it was cut.
std::string Clipped(std::string_view text, std::size_t max_bytes);

}  // namespace qel::util
