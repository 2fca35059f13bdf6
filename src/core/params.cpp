/*
 * Holds the fixed parameter records of the three networks and looks them up by name. Network
 * builds a record, Table keeps all three, and ParamsFor hands out a copy, so a caller's changes
 * never reach the table.
 */
#include "core/params.h"

#include <array>

#include "util/quote.h"

namespace qel::core {
namespace {

// The arguments are the values that differ between networks; those set as constants in the body
// are the same for all three. Many neighbouring arguments are plain integers, so two swapped by
// mistake would still compile.
Params Network(std::string name, std::string tag, std::uint64_t spacing, std::int64_t lwma,
               std::uint64_t min_difficulty, std::uint64_t maturity, std::uint64_t seed_epoch,
               std::uint64_t seed_lag, std::uint64_t aux_seed_max_life, std::string genesis_msg,
               std::int64_t p2p_port, std::int64_t rpc_port) {
  Params p;
  p.Name = std::move(name);
  p.ChainTag = std::move(tag);
  p.TargetSpacing = spacing;
  p.LWMAWindow = lwma;
  p.MinDifficulty = min_difficulty;
  p.InitialReward = 5000000000ULL;
  p.HalvingInterval = 2100000;
  p.Maturity = maturity;
  p.MaxFutureTime = 180;
  p.SeedEpoch = seed_epoch;
  p.SeedLag = seed_lag;
  p.AuxSeedMaxLife = aux_seed_max_life;
  p.MaxReorgDepth = 1000;
  p.MaxBlockTxs = 2000;
  p.MinFee = 1000;
  p.GenesisTime = 1794268800;  // 2026-11-10 00:00:00 UTC
  p.GenesisMsg = std::move(genesis_msg);
  p.P2PPort = p2p_port;
  p.RPCPort = rpc_port;
  return p;
}

// Built once, before anything else reads it, and never changed.
const std::array<Params, 3>& Table() {
  // A local static is built on the first call, and the language makes that safe across threads.
  static const std::array<Params, 3> table = {
      Network("mainnet", "QEL-mainnet-1", 60, 60, 50000, 60, 2048, 64, 129600, "QEL mainnet genesis", 18180, 18181),
      Network("testnet", "QEL-testnet-1", 60, 60, 1000, 60, 2048, 64, 129600, "QEL testnet genesis", 28180, 28181),
      Network("devnet", "QEL-devnet-1", 5, 20, 1, 5, 64, 8, 200, "QEL devnet genesis", 38180, 38181),
  };
  return table;
}

}  // namespace

util::Result<Params> ParamsFor(std::string_view name) {
  for (const Params& p : Table()) {
    if (p.Name == name) return p;
  }
  return util::fail("unknown network " + util::Quoted(name) + " (mainnet, testnet, devnet)");
}

}  // namespace qel::core
