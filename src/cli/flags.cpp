/*
 * Splits the program's arguments into flag values, plain words and an outcome that tells the
 * caller whether to go on, show help or report an error. ParseArgs alternates between runs of
 * flags and single words, moving one shared position through the list. Each flag is looked up in a
 * table whose rows say which field to write, and integer values go through a parser that accepts
 * base prefixes and underscores. Parsing fills only the returned result; the process-wide flags
 * change when the caller hands them to SetFlags.
 */
#include "cli/flags.h"

#include <array>
#include <cstdint>
#include <limits>

#include "util/quote.h"

namespace qel::cli {
namespace {

// The three trailing pointers are for text, number and boolean, in that order. A row must set the
// one that matches its type, because parseOne writes through it without a null check.
constexpr std::array<FlagSpec, 10> kFlags{{
    {"all", FlagType::Bool, "with history: scan the whole chain, not just the last 200 blocks",
     nullptr, nullptr, &Flags::all},
    {"browser", FlagType::Bool, "with gui: use your web browser instead of the built-in window",
     nullptr, nullptr, &Flags::browser},
    {"debug-ui", FlagType::Bool, "with gui: enable developer tools", nullptr, nullptr,
     &Flags::debug_ui},
    {"fee", FlagType::Text, "transaction fee in QEL (default 0.0001)", &Flags::fee},
    {"json", FlagType::Bool, "print machine-readable JSON", nullptr, nullptr, &Flags::json},
    {"key", FlagType::Text, "wallet file (default %s/wallet.json)", &Flags::key},
    {"node", FlagType::Text, "node URL for this command", &Flags::node},
    {"nonce", FlagType::Int, "transaction nonce (sign offline: no node is contacted)", nullptr,
     &Flags::nonce},
    {"out", FlagType::Text, "with sign: also write the signed hex to this file", &Flags::out},
    {"y", FlagType::Bool, "do not ask for confirmation before sending", nullptr, nullptr,
     &Flags::y},
}};

Flags g_flags;

// Null for an unknown name; parseOne then still recognises "help" and "h", which have no row.
const FlagSpec* findFlag(std::string_view name) {
  for (const FlagSpec& spec : kFlags) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

// The boolean spellings the flag parser accepts after "=".
bool parseBool(std::string_view text, bool& value) {
  // The comma expression stores the value and then returns true for "recognised", so "-y=0"
  // succeeds with false. On failure the value is left alone.
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return value = true, true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return value = false, true;
  }
  return false;
}

// Sets bit 0x20, which turns "X" into "x" and leaves digits as they are. Other characters may
// change, so use the result only to compare with letters.
char lower(char c) { return static_cast<char>(c | ('x' - 'X')); }

// Underscores may only stand between digits (a base prefix counts as a digit).
bool underscoresOK(std::string_view s) {
  // Kind of the previous character: '^' start, '0' digit or prefix, '_' underscore, '!' anything
  // else.
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    // With the prefix counted as a digit, "0x_1f" passes, while "_1", "1__0" and "1_" fail.
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

enum class UintResult { Ok, Syntax, Range };

// Unsigned magnitude with the base taken from the prefix; stops at the first overflow.
UintResult parseMagnitude(std::string_view s, std::uint64_t& n) {
  n = 0;
  if (s.empty()) return UintResult::Syntax;
  // Keeps the prefix for underscoresOK, which needs it to know the hex digits.
  const std::string_view whole = s;
  unsigned base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2, s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8, s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16, s.remove_prefix(2);
    } else {
      // A bare leading zero means octal: "017" is 15 and "08" is a syntax error. "0" leaves
      // nothing to loop over and stays 0.
      base = 8, s.remove_prefix(1);
    }
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The smallest n for which n * base no longer fits in 64 bits; for base 10 it is
  // 1844674407370955162.
  const std::uint64_t cutoff = kMax / base + 1;
  bool underscores = false;
  for (char c : s) {
    unsigned d = 0;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      d = static_cast<unsigned>(lower(c) - 'a') + 10;
    } else {
      return UintResult::Syntax;
    }
    if (d >= base) return UintResult::Syntax;
    if (n >= cutoff) return n = kMax, UintResult::Range;
    n *= base;
    // The product can fit while the sum does not: for 18446744073709551616 the last digit wraps
    // the sum to 0, which is below n.
    const std::uint64_t next = n + d;
    if (next < n) return n = kMax, UintResult::Range;
    n = next;
  }
  if (underscores && !underscoresOK(whole)) return UintResult::Syntax;
  return UintResult::Ok;
}

enum class Step { Continue, Stop, Help, Error };

// Takes one flag (and its value) at args[pos]. Stop: args[pos] is not a flag (or "--" was
// consumed), so the caller takes it as a word.
Step parseOne(std::span<const std::string> args, std::size_t& pos, ParsedArgs& out) {
  if (pos >= args.size()) return Step::Stop;
  const std::string& s = args[pos];
  // An empty argument and a lone "-" count as words.
  if (s.size() < 2 || s[0] != '-') return Step::Stop;
  // "-version" is a command word, not a flag.
  if (s == "-version" || s == "--version") return Step::Stop;
  std::size_t dashes = 1;
  if (s[1] == '-') {
    dashes = 2;
    if (s.size() == 2) {  // "--" ends the flags and is consumed
      // Only the next argument is shielded by "--", since ParseArgs looks for flags again after
      // each word: in "-- -x -y", "-x" is a word and "-y" a flag.
      ++pos;
      return Step::Stop;
    }
  }
  std::string_view name = std::string_view(s).substr(dashes);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    out.error = "bad flag syntax: " + s;
    return Step::Error;
  }
  // From here pos points at the argument after the flag, which may be its value.
  ++pos;
  bool has_value = false;
  std::string_view value;
  // Splits at the first "=", so "-out=a=b" gives the value "a=b".
  if (auto eq = name.find('=', 1); eq != std::string_view::npos) {
    value = name.substr(eq + 1);
    name = name.substr(0, eq);
    has_value = true;
  }
  const FlagSpec* spec = findFlag(name);
  if (spec == nullptr) {
    if (name == "help" || name == "h") return Step::Help;
    out.error = "flag provided but not defined: -" + std::string(name);
    return Step::Error;
  }
  // A boolean never takes the next argument: "-json false" turns json on and leaves "false" as a
  // word.
  if (spec->type == FlagType::Bool) {
    bool b = true;
    if (has_value && !parseBool(value, b)) {
      out.error = "invalid boolean value " + util::Quoted(value) + " for -" + std::string(name) +
                  ": parse error";
      return Step::Error;
    }
    out.flags.*(spec->boolean) = b;
    return Step::Continue;
  }
  // The next argument is taken even if it starts with a dash, so "-fee -y" sets the fee text to
  // "-y". "-fee=" already has a value, the empty one, and takes nothing.
  if (!has_value && pos < args.size()) {
    value = args[pos++];
    has_value = true;
  }
  if (!has_value) {
    out.error = "flag needs an argument: -" + std::string(name);
    return Step::Error;
  }
  if (spec->type == FlagType::Text) {
    out.flags.*(spec->text) = std::string(value);
    return Step::Continue;
  }
  std::int64_t n = 0;
  std::string why;
  if (!ParseInt64(value, n, why)) {
    out.error = "invalid value " + util::Quoted(value) + " for flag -" + std::string(name) +
                ": " + why;
    return Step::Error;
  }
  out.flags.*(spec->number) = n;
  return Step::Continue;
}

// Takes flags until a word, "--" or the end; false when parsing must end with an outcome.
bool parseFlags(std::span<const std::string> args, std::size_t& pos, ParsedArgs& out) {
  for (;;) {
    switch (parseOne(args, pos, out)) {
      case Step::Continue:
        continue;
      case Step::Stop:
        return true;
      case Step::Help:
        out.outcome = ParseOutcome::Help;
        return false;
      case Step::Error:
        out.outcome = ParseOutcome::Error;
        return false;
    }
  }
}

}  // namespace

std::span<const FlagSpec> FlagTable() { return kFlags; }

// Strips one sign, parses the magnitude and then checks the signed range. On failure value is 0
// and error holds the reason.
bool ParseInt64(std::string_view text, std::int64_t& value, std::string& error) {
  value = 0;
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  UintResult r = parseMagnitude(s, magnitude);
  if (r == UintResult::Syntax) {
    error = "parse error";
    return false;
  }
  // The negative side reaches one further: -9223372036854775808 is accepted, 9223372036854775808
  // is not.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // |INT64_MIN|
  if (r == UintResult::Range || (!negative && magnitude >= kLimit) ||
      (negative && magnitude > kLimit)) {
    error = "value out of range";
    return false;
  }
  // Negating while still unsigned avoids signed overflow for the magnitude 2^63.
  value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

// "send -fee 1 x -y" gives the words "send" and "x" with both flags set.
ParsedArgs ParseArgs(std::span<const std::string> args) {
  ParsedArgs out;
  std::size_t pos = 0;
  if (!parseFlags(args, pos, out)) return out;
  // Each word taken is followed by another round of flags, so flags may stand anywhere.
  while (pos < args.size()) {
    // parseFlags returned true, so the argument at pos is a word, whatever it looks like.
    out.words.push_back(args[pos++]);
    if (!parseFlags(args, pos, out)) {
      // The help flag keeps the words before it, so that "send -h" can explain send.
      if (out.outcome != ParseOutcome::Help) out.words.clear();
      return out;
    }
  }
  return out;
}

const Flags& flags() { return g_flags; }
// Replaces the whole set, so Main calls it before starting a command or the graphical face.
void SetFlags(const Flags& values) { g_flags = values; }

}  // namespace qel::cli
