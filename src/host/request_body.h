// The bridge route's body: at most 1 MiB is kept, and one JSON value is read from it; anything
// after that value is ignored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/envelope.h"

namespace qel::host {

inline constexpr std::size_t kBodyLimit = 1 << 20;

// Collects a body as it arrives, keeping the first kBodyLimit bytes and dropping the rest.
class LimitedBody {
 public:
  LimitedBody() = default;
  // A body may hold a passphrase's byte values.
  ~LimitedBody() { bridge::WipeText(kept_); }
  LimitedBody(const LimitedBody&) = delete;
  LimitedBody& operator=(const LimitedBody&) = delete;

  // Always true: the rest of a long body is still read, and thrown away.
  bool Append(const char* data, std::size_t size);
  std::string_view kept() const { return kept_; }
  // True when the body was longer than the limit.
  bool cut() const { return cut_; }

 private:
  std::string kept_;
  bool cut_ = false;
};

// How deeply a request may nest arrays and objects: the request object around the deepest
// params the bridge accepts. Deeper is refused before anything decodes it, so no recursive step
// further on can run out of stack.
inline constexpr int kMaxNesting = bridge::kMaxParamsDepth + 1;

// The request in the first JSON value of body; nullopt when body does not start with one that
// is a request (a value that a cut body ends too early counts as none, and so does one nested
// more than kMaxNesting deep). A JSON null is the
// request with every field empty.
std::optional<bridge::ApiRequest> DecodeBody(std::string_view body);

}  // namespace qel::host
