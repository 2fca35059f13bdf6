/*
 * Builds and searches chains of errors: wrap copies the current error into shared constant
 * storage, and is walks from the outermost inward.
 */
#include "util/error.h"

namespace qel::util {

bool Error::is(ErrorKind kind) const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->kind_ == kind) return true;
  }
  return false;
}

Error Error::wrap(std::string message) const {
  Error outer(std::move(message));
  outer.cause_ = std::make_shared<const Error>(*this);
  return outer;
}

}  // namespace qel::util
