// Secrets given through the environment (QEL_PASSPHRASE), in UTF-8 on every system.
#pragma once

#include <optional>

#include "util/secret.h"

namespace qel::platform {

// The variable's value in a secret buffer (an empty value counts); nullopt when it is unset.
// Windows reads it in wide characters, so letters outside ASCII arrive as on Linux.
std::optional<util::SecretBytes> SecretFromEnvironment(const char* name);

}  // namespace qel::platform
