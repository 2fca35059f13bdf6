// The text layout of the history command: one line per activity row, the totals line, and the
// scan time written with unit letters ("850ms", "1.234s", "2m3.5s").
#pragma once

#include <chrono>
#include <string>

#include "winwallet/activity.h"

namespace qel::cli {

// "YYYY-MM-DD HH:MM" in the machine's local time zone.
std::string localMinute(std::int64_t unix_seconds);

// One row: time, "block %-8d" or "pending     ", the description padded to 48, the sign and
// the grouped value, then " QEL\n".
std::string historyRow(const winwallet::Entry& entry);

// Every row and the totals line; or the "No activity for" line when there are no rows.
std::string historyText(const winwallet::Activity& activity);

// Rounded to the millisecond: "0s", "850ms", "1.234s", "2m3.5s", "1h0m0s".
std::string durationText(std::chrono::nanoseconds d);

}  // namespace qel::cli
