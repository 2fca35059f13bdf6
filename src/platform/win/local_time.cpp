/*
 * Turns a time into local calendar fields, nullopt when localtime_s refuses it.
 */
#include "platform/local_time.h"

namespace qel::platform {

std::optional<std::tm> LocalTime(std::time_t t) {
  std::tm tm{};
  if (::localtime_s(&tm, &t) != 0) return std::nullopt;
  return tm;
}

}  // namespace qel::platform
