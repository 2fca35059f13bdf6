/*
 * Copies an environment variable into a SecretBytes; unset gives nullopt, while set but empty
 * still gives a value.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace qel::platform {

std::optional<util::SecretBytes> SecretFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return util::SecretBytes::FromString(value);
}

}  // namespace qel::platform
