// The command line: any list of words goes through the flag parser and the command lookup the
// entry makes. No command runs.
#include <string>
#include <vector>

#include "cli/dispatch.h"
#include "cli/flags.h"
#include "fuzz_support.h"

namespace {

// Words are separated by NUL bytes in the fuzzer's input.
std::vector<std::string> Words(std::string_view data) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= data.size() && words.size() < 64; ++i) {
    if (i == data.size() || data[i] == '\0') {
      words.emplace_back(data.substr(start, i - start));
      start = i + 1;
    }
  }
  return words;
}

std::string Join(std::vector<std::string> words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out += '\0';
    out += words[i];
  }
  return out;
}

qel::fuzz::Seeds MakeSeeds() {
  qel::fuzz::Seeds seeds;
  for (const auto& command : qel::cli::CommandTable()) seeds.push_back(std::string(command.word));
  for (const auto& flag : qel::cli::FlagTable()) seeds.push_back(Join({"send", "-" + std::string(flag.name), "1"}));
  seeds.push_back(Join({"--nonce=0x_1f", "sign", "0xabc", "1.5", "-json", "--", "-y"}));
  seeds.push_back(Join({"-key", "-node=", "-nonce", "-9223372036854775808", "-h"}));
  return seeds;
}

}  // namespace

QEL_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel::cli;
  const auto words = Words(qel::fuzz::AsText(data, size));
  for (const auto& word : words) {
    std::int64_t value = 0;
    std::string error;
    (void)ParseInt64(word, value, error);
  }
  const ParsedArgs parsed = ParseArgs(words);
  qel::fuzz::Check(parsed.outcome != ParseOutcome::Error || !parsed.error.empty(), "a flag error has a message");
  if (parsed.outcome != ParseOutcome::Ok || parsed.words.empty()) return 0;
  // The lookup runCLI makes, without running the handler.
  const std::string& word = parsed.words.front();
  int matches = 0;
  for (const Command& command : CommandTable()) matches += command.word == word ? 1 : 0;
  qel::fuzz::Check(matches <= 1, "command words are unique");
  return 0;
}
