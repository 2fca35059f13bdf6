// The test node's in-memory chain: accounts, a mempool, blocks mined on demand with rewards that
// mature, and real admission checks on signed transactions. Not thread-safe; TestNode locks it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/address.h"
#include "core/keccak.h"
#include "core/params.h"
#include "core/tx.h"
#include "util/error.h"

namespace qel::testnode {

struct ChainTx {
  core::Address From;
  core::Address To;
  std::uint64_t Amount = 0;
  std::uint64_t Fee = 0;
  std::uint64_t Nonce = 0;
  core::Hash32 ID{};
};

struct Block {
  std::uint64_t Height = 0;
  std::int64_t Time = 0;
  core::Hash32 Hash{};
  core::Address Miner;
  std::uint64_t Reward = 0;  // block reward plus the fees of its transactions; 0 for genesis
  std::vector<ChainTx> Txs;
};

struct AccountState {
  std::uint64_t Balance = 0;   // spendable on chain
  std::uint64_t Immature = 0;  // mining rewards still maturing
  std::uint64_t Nonce = 0;     // confirmed transactions sent
};

// The node's send fee: a single transaction that does not pay it is refused.
struct SendFee {
  std::uint64_t Units = 0;
  std::optional<core::Address> Address;  // nullopt when the configured text is not an address
};

// A deterministic history for benchmarks and scans: in about one block in a hundred the watched
// address receives (heights 7 mod 200) or sends (107 mod 200) a payment, and every thousandth
// block (500 mod 1000) is mined by it.
struct BuildOptions {
  core::Address Miner;
  std::optional<core::Address> Watch;
};

class Chain {
 public:
  Chain(core::Params params, std::int64_t genesis_time);

  const core::Params& Params() const { return params_; }
  std::uint64_t Height() const { return blocks_.size() - 1; }
  const Block& At(std::uint64_t height) const { return blocks_[height]; }
  const Block& Tip() const { return blocks_.back(); }
  std::uint64_t Supply() const { return supply_; }
  // The reward of a block at this height (halving every HalvingInterval blocks).
  std::uint64_t RewardAt(std::uint64_t height) const;

  AccountState Account(const core::Address& address) const;
  // The nonce the account's next transaction must carry (the mempool counted).
  std::uint64_t NextNonce(const core::Address& address) const;
  const std::vector<ChainTx>& Mempool() const { return mempool_; }

  // Credits an account directly, outside any block (tests and the demo's faucet).
  void Fund(const core::Address& address, std::uint64_t units);
  // Mines n blocks, the first of them with the mempool, rewards to the miner. Returns the tip height.
  std::uint64_t Mine(std::uint64_t n, const core::Address& miner);
  // Appends n blocks quickly, with the pattern of BuildOptions. Leaves the mempool alone.
  std::uint64_t Build(std::uint64_t n, const BuildOptions& options);

  // Checks the transactions as a group (signature for this chain, fee, nonce, funds, the send
  // fee) and adds them all to the mempool, or none. Returns their ids in hex.
  util::Result<std::vector<std::string>> Submit(const std::vector<core::Tx>& txs, const SendFee& fee);

 private:
  struct Maturing {
    std::uint64_t height;
    core::Address to;
    std::uint64_t amount;
  };
  void append(std::vector<ChainTx> txs, const core::Address& miner);
  void applyTx(const ChainTx& tx);

  core::Params params_;
  std::int64_t genesis_time_;
  std::vector<Block> blocks_;
  std::map<core::Address, AccountState> accounts_;
  std::deque<Maturing> maturing_;
  std::vector<ChainTx> mempool_;
  std::uint64_t supply_ = 0;
};

// Keys and addresses the pattern of Chain::Build uses for its counterparty.
core::Address PatternPeer();

}  // namespace qel::testnode
