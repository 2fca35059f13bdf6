// Errors as values: a sentence for the user, a kind that callers may test by identity, and an
// optional cause so that a wrapped error ("block 12: ...") still tells what it wraps.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace qel::util {

enum class ErrorKind {
  Other,
  KeystoreWrongPassphrase,  // wallet::ErrWrongPassphrase
  WalletWrongPassphrase,    // winwallet::ErrWrongPassphrase
  NodeRefused,              // the node answered with a JSON-RPC error (RPCError)
  Cancelled,                // the operation's context was cancelled
  DeadlineExceeded,         // the operation's context ran past its deadline
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Other)
      : message_(std::move(message)), kind_(kind) {}

  const std::string& message() const { return message_; }
  ErrorKind kind() const { return kind_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error it wraps has the given kind.
  bool is(ErrorKind kind) const;

  // A new error with its own message that keeps this one as its cause (kind Other).
  Error wrap(std::string message) const;

  bool operator==(const Error& other) const {
    return kind_ == other.kind_ && message_ == other.message_;
  }

 private:
  std::string message_;
  ErrorKind kind_ = ErrorKind::Other;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::Other) {
  return std::unexpected<Error>(Error(std::move(message), kind));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace qel::util
