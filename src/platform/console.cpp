/*
 * Gives detachConsoleIfOwned an empty body, so calling it changes nothing.
 */
#include "platform/console.h"

namespace qel::platform {

void detachConsoleIfOwned() {}

}  // namespace qel::platform
