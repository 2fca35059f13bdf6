/*
 * Turns the text of one request head into a RequestHead, or into nullopt at the first thing that
 * breaks a rule. ParseHead walks the text once: it cuts the request line at its two spaces, splits
 * the target into path and query, then takes the header lines one at a time. Splitting comes
 * before percent-decoding throughout, so an escaped separator stays data. Names that no branch
 * knows are still checked for form and then dropped.
 */
#include "host/request_head.h"

#include <algorithm>

namespace qel::host {
namespace {

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isTokenChar); }

// Only s is folded, and only its ASCII letters, so lower must be given in lower case already.
bool equalsLower(std::string_view s, std::string_view lower) {
  return s.size() == lower.size() && std::equal(s.begin(), s.end(), lower.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX becomes its byte (a malformed escape stays as written); in a query "+" is a space.
std::string decode(std::string_view s, bool query) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text: "%41" gives "A", while "%4" at the end stays as it is.
    // The result is not decoded again, so "%2541" gives "%41".
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 2;
    } else if (query && s[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string firstQueryToken(std::string_view query) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    // The name is decoded before it is compared, so "%74=x" counts as "t" too. In "a=1&t=x%2By"
    // the second pair matches and gives "x+y"; a "t" without "=" ends the search with an empty
    // text.
    if (decode(pair.substr(0, eq), true) == "t") {
      return eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1), true);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// True when a comma-separated header value lists this token (any letter case).
bool listsToken(std::string_view value, std::string_view lower) {
  while (true) {
    const std::size_t comma = value.find(',');
    // Without a comma, substr takes all that is left, so the last item is compared too:
    // "keep-alive, Close" matches "close" on the second round.
    if (equalsLower(trim(value.substr(0, comma)), lower)) return true;
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

bool parseLength(std::string_view s, std::uint64_t& out) {
  // Nineteen digits always fit in 64 bits.
  if (s.empty() || s.size() > 19 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  out = 0;
  for (const char c : s) out = out * 10 + static_cast<std::uint64_t>(c - '0');
  return true;
}

}  // namespace

std::optional<RequestHead> ParseHead(std::string_view text) {
  RequestHead head;
  if (text.size() < 4 || text.substr(text.size() - 4) != "\r\n\r\n") return std::nullopt;
  // Only the empty line's own ending goes, so the searches for "\r\n" below always find one while
  // text is not empty.
  text.remove_suffix(2);  // each line below ends with "\r\n"

  // Request line: method SP target SP version.
  std::size_t end = text.find("\r\n");
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end + 2);
  const std::size_t sp1 = line.find(' ');
  // A missing first space is passed on as npos, because npos + 1 would wrap to 0 and search from
  // the start again.
  const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return std::nullopt;
  head.method = std::string(line.substr(0, sp1));
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (!isToken(head.method) || target.empty()) return std::nullopt;
  if (version == "HTTP/1.0") {
    head.close = true;
  } else if (version != "HTTP/1.1") {
    return std::nullopt;
  }
  for (const char c : target) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and be refused
    // as control characters. The check sees the raw target, so "%20" passes and becomes a space in
    // the path.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  }
  const std::size_t question = target.find('?');
  // "/a%3Fb?t=1" gives the path "/a?b" and the query "t=1"; a "+" in the path stays a plus.
  head.path = decode(target.substr(0, question), false);
  if (question != std::string_view::npos) head.query_token = firstQueryToken(target.substr(question + 1));

  bool seen_host = false, seen_token = false, seen_origin = false, seen_length = false;
  bool seen_nonce = false, seen_seal = false, seen_tab = false;
  std::string sealed;
  while (!text.empty()) {
    end = text.find("\r\n");
    const std::string_view field = text.substr(0, end);
    text.remove_prefix(end + 2);
    const std::size_t colon = field.find(':');
    // An empty line before the end of the text has no colon either, so it is refused here.
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view name = field.substr(0, colon);
    // No space before the colon, and no folded line (one that starts with a space).
    if (!isToken(name)) return std::nullopt;
    const std::string_view value = trim(field.substr(colon + 1));
    // A bare line feed or carriage return would end a line for some readers and not for others.
    for (const char c : value) {
      if (c == '\r' || c == '\n' || c == '\0') return std::nullopt;
    }
    // A header this server decides by must come once: two could be read two ways.
    const auto once = [&](bool& seen, std::string& into) {
      // The flag tells a repeat, not the stored text: a first header with an empty value leaves
      // that text empty and still counts.
      if (seen) return false;
      seen = true;
      into = std::string(value);
      return true;
    };
    if (equalsLower(name, "host")) {
      if (!once(seen_host, head.host)) return std::nullopt;
    } else if (equalsLower(name, "x-qel-token")) {
      if (!once(seen_token, head.token_header)) return std::nullopt;
    } else if (equalsLower(name, "origin")) {
      if (!once(seen_origin, head.origin)) return std::nullopt;
    } else if (equalsLower(name, "x-qel-nonce")) {
      if (!once(seen_nonce, head.nonce)) return std::nullopt;
    } else if (equalsLower(name, "x-qel-sealed")) {
      if (!once(seen_seal, sealed)) return std::nullopt;
      head.sealed = sealed == "1";
    } else if (equalsLower(name, "x-qel-tab")) {
      if (!once(seen_tab, head.tab)) return std::nullopt;
    } else if (equalsLower(name, "content-length")) {
      // A second length is refused even when it equals the first.
      if (seen_length || !parseLength(value, head.body_length)) return std::nullopt;
      seen_length = true;
    } else if (equalsLower(name, "transfer-encoding")) {
      // The coding's name is not looked at; once this is set, body_length does not tell where the
      // body ends.
      head.body_unframed = true;
    } else if (equalsLower(name, "connection")) {
      // This only ever sets the flag, so "keep-alive" does not undo the close that HTTP/1.0
      // brought.
      if (listsToken(value, "close")) head.close = true;
    }
  }
  // A missing Host is no error here: the field stays empty and CheckRequest compares it.
  return head;
}

}  // namespace qel::host
