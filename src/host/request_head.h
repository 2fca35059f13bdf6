// One HTTP/1.1 request head (the request line and the header lines, up to the empty line), read
// strictly: whatever could be read two ways (a bare line feed, a folded line, a doubled
// Content-Length or Host, a body length that is not plain digits) is refused rather than guessed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel::host {

// Most bytes a head may take, its line ends included, and most header lines after the request
// line. A browser's requests to this server need a few hundred bytes and a dozen lines.
inline constexpr std::size_t kMaxHeadBytes = 32 * 1024;
inline constexpr std::size_t kMaxHeaderLines = 100;

struct RequestHead {
  std::string method;
  std::string path;         // percent-decoded, without the query
  std::string query_token;  // the first "t" query parameter, decoded
  std::string host;         // the Host header; empty when absent
  std::string token_header; // X-QEL-Token
  std::string origin;       // Origin
  std::string nonce;        // X-QEL-Nonce: the page's fresh value for this call's proof and seal
  bool sealed = false;      // X-QEL-Sealed: 1, the body is sealed
  std::string tab;          // X-QEL-Tab: which open page made the call
  // The body as declared: a length (0 for none), or a transfer coding this server does not read.
  std::uint64_t body_length = 0;
  bool body_unframed = false;
  // The client asked for the connection to end after the answer (HTTP/1.0, or "Connection: close").
  bool close = false;
};

// The request head in text, which ends with the empty line (its "\r\n\r\n" included); nullopt
// when it is not a well-formed head.
std::optional<RequestHead> ParseHead(std::string_view text);

}  // namespace qel::host
