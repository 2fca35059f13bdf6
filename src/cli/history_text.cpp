/*
 * Lays out activity entries as plain text and scan times as short durations, returning strings and
 * printing nothing. historyText joins one historyRow per entry and closes with totals from
 * winwallet::Sum; historyRow gets its time column from localMinute. durationText stands apart and
 * serves the scan note.
 */
#include "cli/history_text.h"

#include <fmt/format.h>

#include <ctime>

#include "platform/local_time.h"
#include "util/quote.h"
#include "winwallet/amount.h"

namespace qel::cli {

std::string localMinute(std::int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  const auto tm = platform::LocalTime(t);
  if (!tm) return fmt::format("@{}", unix_seconds);  // out of the calendar's range
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &*tm);
  // strftime returns the length without the closing NUL, which is just what the string takes.
  return std::string(buf, n);
}

std::string historyRow(const winwallet::Entry& e) {
  std::string where = e.Pending ? std::string("pending     ") : fmt::format("block {:<8}", e.Height);
  std::string description;
  // The value is what the entry changes for the address: a sent amount of 5 with a fee of 1 shows
  // as -6, while a send to self shows the fee alone.
  std::uint64_t value = e.Amount;
  if (e.Kind == "self") {
    description = "to self (fee only)";
    value = e.Fee;
  } else if (e.Kind == "sent") {
    description = "to   " + util::Visible(e.Other);
    value = e.Amount + e.Fee;
  } else if (e.Kind == "mined") {
    description = fmt::format("mined ({})", util::Visible(e.Proof));
  } else if (e.Kind == "received") {
    description = "from " + util::Visible(e.Other);
  }
  const char* sign = (e.Kind == "self" || e.Kind == "sent") ? "-" : "+";
  // Padded to 48 characters (code points of the UTF-8 text); a longer text is not cut.
  std::size_t chars = 0;
  // UTF-8 continuation bytes have the top bits 10 and are skipped, so a two-byte letter counts as
  // one character.
  for (unsigned char c : description) chars += (c & 0xC0) != 0x80;
  if (chars < 48) description.append(48 - chars, ' ');
  return fmt::format("{}  {} {} {}{} QEL\n", localMinute(e.Time), where, description, sign,
                     winwallet::FormatGrouped(value));
}

std::string historyText(const winwallet::Activity& a) {
  if (a.Entries.empty()) return fmt::format("No activity for {} in blocks {} to {}.\n", a.Address, a.From, a.Tip);
  std::string out;
  for (const winwallet::Entry& e : a.Entries) out += historyRow(e);
  winwallet::Totals t = winwallet::Sum(a.Entries);
  out += fmt::format("\n{} {}: mined {}, received {}, sent {}, fees {} QEL\n", t.Count, t.Count == 1 ? "entry" : "entries", t.Mined.Display,
                     t.Received.Display, t.Sent.Display, t.Fees.QEL);
  return out;
}

std::string durationText(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  // Round half away from zero to the millisecond, as the scan time is shown.
  std::int64_t ms = (d.count() + 500000) / 1000000;
  if (ms <= 0) return "0s";
  if (ms < 1000) return fmt::format("{}ms", ms);
  std::string out;
  // For 123500 ms this gives h 0, m 2, s 3 and frac 500, written as "2m3.5s".
  const std::int64_t h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, frac = ms % 1000;
  if (h > 0) out += fmt::format("{}h", h);
  // Once there are hours, zero minutes are written too: 3600000 ms gives "1h0m0s".
  if (h > 0 || m > 0) out += fmt::format("{}m", m);
  out += std::to_string(s);
  if (frac != 0) {
    // Leading zeros carry the place value: 1050 ms has frac 50, padded to "050", trimmed to "05"
    // and written as "1.05s". The trimming stops in time because frac is not 0.
    std::string digits = fmt::format("{:03}", frac);
    while (digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  return out + "s";
}

}  // namespace qel::cli
