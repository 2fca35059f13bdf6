// The program's one set of command-line flags and the parser that takes them out of the
// argument list, wherever they stand among the command word and its arguments.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel::cli {

// The flag values of one run. An empty text means the flag was not given; so does a negative
// nonce.
struct Flags {
  std::string key;
  std::string node;
  std::string fee;
  bool y = false;
  std::int64_t nonce = -1;
  bool json = false;
  std::string out;
  bool all = false;
  bool browser = false;
  bool debug_ui = false;
};

enum class FlagType { Text, Int, Bool };

// One entry of the flag table: the name as typed, its kind, the help line of the usage text
// and where the value lands.
struct FlagSpec {
  std::string_view name;
  FlagType type;
  std::string_view help;
  std::string Flags::*text = nullptr;
  std::int64_t Flags::*number = nullptr;
  bool Flags::*boolean = nullptr;
};

// Every flag, sorted by name (the usage text lists them in this order).
std::span<const FlagSpec> FlagTable();

enum class ParseOutcome {
  Ok,     // flags and words are set
  Help,   // -h / -help: show the usage (of the command word in words, if one came first), status 0
  Error,  // error holds the line to show before the usage, status 2
};

struct ParsedArgs {
  ParseOutcome outcome = ParseOutcome::Ok;
  Flags flags;
  // The command word followed by its positional arguments, flags removed.
  std::vector<std::string> words;
  std::string error;
};

// Parses the arguments after the program name. Pure: no output, no global state.
ParsedArgs ParseArgs(std::span<const std::string> args);

// Go-style integer parsing as the nonce flag accepts it: optional sign, base prefixes 0x 0o 0b
// or a leading 0 for octal, underscores between digits. On failure, error is "parse error" or
// "value out of range".
bool ParseInt64(std::string_view text, std::int64_t& value, std::string& error);

// The flag values of this run, set once by the entry before any command runs.
const Flags& flags();
void SetFlags(const Flags& values);

}  // namespace qel::cli
