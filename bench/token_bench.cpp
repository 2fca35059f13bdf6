// The page token's comparison: a guess that is wrong in its first digit and one wrong only in
// its last take the same time, so timing the server's refusals tells an attacker nothing about
// how much of a guess was right. Beside it, the plain comparison of std::string, which stops at
// the first difference, shows what a leak looks like at this scale.
#include <benchmark/benchmark.h>

#include <string>

#include "host/browser_server.h"
#include "host/request_check.h"

namespace {

enum Guess { kFirstDigitWrong, kLastDigitWrong, kRight };

std::string Token() {
  auto made = qel::host::MakeToken();
  return made ? *made : std::string(48, '7');
}

std::string GuessFor(const std::string& token, int guess) {
  std::string g = token;
  const auto flip = [](char c) { return c == '0' ? '1' : '0'; };
  if (guess == kFirstDigitWrong) g.front() = flip(g.front());
  if (guess == kLastDigitWrong) g.back() = flip(g.back());
  return g;
}

void SetLabel(benchmark::State& state) {
  const char* const labels[] = {"first digit wrong", "last digit wrong", "right"};
  state.SetLabel(labels[state.range(0)]);
}

void BM_TokensEqual(benchmark::State& state) {
  const std::string token = Token();
  const std::string guess = GuessFor(token, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(guess.data());
    benchmark::DoNotOptimize(qel::host::TokensEqual(guess, token));
  }
  SetLabel(state);
}
BENCHMARK(BM_TokensEqual)->Arg(kFirstDigitWrong)->Arg(kLastDigitWrong)->Arg(kRight);

// A whole bridge request's check, as the server makes it.
void BM_CheckRequest(benchmark::State& state) {
  const std::string token = Token();
  const std::string guess = GuessFor(token, static_cast<int>(state.range(0)));
  const qel::host::ServerIdentity server{.host_address = "127.0.0.1:40123", .token = token};
  const qel::host::RequestFacts facts{.method = "POST", .path = "/api", .query_token = "",
                                      .host = "127.0.0.1:40123", .token_header = guess, .origin = ""};
  for (auto _ : state) {
    benchmark::DoNotOptimize(guess.data());
    benchmark::DoNotOptimize(qel::host::CheckRequest(facts, server));
  }
  SetLabel(state);
}
BENCHMARK(BM_CheckRequest)->Arg(kFirstDigitWrong)->Arg(kLastDigitWrong)->Arg(kRight);

void BM_StringEquals_ForContrast(benchmark::State& state) {
  const std::string token = Token();
  const std::string guess = GuessFor(token, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(guess.data());
    benchmark::DoNotOptimize(guess == token);
  }
  SetLabel(state);
}
BENCHMARK(BM_StringEquals_ForContrast)->Arg(kFirstDigitWrong)->Arg(kLastDigitWrong)->Arg(kRight);

}  // namespace

BENCHMARK_MAIN();
