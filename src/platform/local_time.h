// The calendar time of this computer's time zone.
#pragma once

#include <ctime>
#include <optional>

namespace qel::platform {

// The local broken-down time of t; nullopt when t lies outside what the system's calendar covers.
std::optional<std::tm> LocalTime(std::time_t t);

}  // namespace qel::platform
