// The constant parameters of each QEL network.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace qel::core {

struct Params {
  std::string Name;
  std::string ChainTag;
  std::uint64_t TargetSpacing = 0;
  std::int64_t LWMAWindow = 0;
  std::uint64_t MinDifficulty = 0;
  std::uint64_t InitialReward = 0;
  std::uint64_t HalvingInterval = 0;
  std::uint64_t Maturity = 0;
  std::uint64_t MaxFutureTime = 0;
  std::uint64_t SeedEpoch = 0;
  std::uint64_t SeedLag = 0;
  std::uint64_t AuxSeedMaxLife = 0;
  std::uint64_t MaxReorgDepth = 0;
  std::int64_t MaxBlockTxs = 0;
  std::uint64_t MinFee = 0;
  std::uint64_t GenesisTime = 0;
  std::string GenesisMsg;
  std::int64_t P2PPort = 0;
  std::int64_t RPCPort = 0;
};

// A copy of the named network's record. Exact match only.
// Error: "unknown network %q (mainnet, testnet, devnet)".
util::Result<Params> ParamsFor(std::string_view name);

}  // namespace qel::core
