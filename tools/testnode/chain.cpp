/*
 * Keeps a small chain in memory: blocks, account balances and nonces, a mempool, and a queue of
 * rewards waiting to mature. Submit checks signed transactions and puts them in the mempool; Mine
 * moves those that fit into blocks. Build skips the mempool and makes blocks with a fixed pattern
 * of unsigned transactions. Both end in append, the one place where blocks change accounts,
 * rewards are credited and hashes are chained. Nothing here locks, so callers must not use one
 * Chain from several threads at once.
 */
#include "testnode/chain.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace qel::testnode {
namespace {

// Writes the low byte first: 0x0102 becomes 02 01 and six zero bytes. Block hashes depend on this
// order.
void putU64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

ChainTx fromTx(const core::Tx& tx) {
  return ChainTx{tx.From, tx.To, tx.Amount, tx.Fee, tx.Nonce, tx.ID()};
}

// Unsigned pattern transactions get their id from the encoding with an empty signature.
ChainTx patternTx(const core::Address& from, const core::Address& to, std::uint64_t amount, std::uint64_t fee,
                  std::uint64_t nonce) {
  core::Tx tx;
  tx.From = from;
  tx.To = to;
  tx.Amount = amount;
  tx.Fee = fee;
  tx.Nonce = nonce;
  return fromTx(tx);
}

// Compares without adding, since the sum itself could wrap. For b = 1 only the largest value
// overflows.
bool addOverflows(std::uint64_t a, std::uint64_t b) { return a > std::numeric_limits<std::uint64_t>::max() - b; }

}  // namespace

core::Address PatternPeer() {
  static const core::Address peer = [] {
    const char text[] = "qel testnode pattern peer";
    // The - 1 leaves out the string's closing zero byte. The address is the last 20 of the
    // digest's 32 bytes.
    auto digest = core::Keccak256(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text), sizeof text - 1));
    core::Address a;
    std::copy(digest.begin() + 12, digest.end(), a.bytes.begin());
    return a;
  }();
  return peer;
}

// Starts with a genesis block at height 0, so blocks_ is never empty and append can read the
// previous hash. The network name and the tag go into the genesis hash, so a different tag gives a
// different chain.
Chain::Chain(core::Params params, std::int64_t genesis_time, std::string_view genesis_tag)
    : params_(std::move(params)), genesis_time_(genesis_time) {
  Block genesis;
  genesis.Time = genesis_time_;
  std::string seed = "QEL testnode genesis " + params_.Name;
  seed += genesis_tag;
  genesis.Hash = core::Keccak256(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()));
  blocks_.push_back(std::move(genesis));
}

std::uint64_t Chain::RewardAt(std::uint64_t height) const {
  // An interval of 0 means the reward never halves. With an interval of 100 and a reward of 50,
  // height 250 has two halvings and pays 50 >> 2 = 12.
  std::uint64_t halvings = params_.HalvingInterval ? height / params_.HalvingInterval : 0;
  // Shifting a 64-bit value by 64 or more is undefined, so the reward is set to 0 from there on.
  return halvings >= 64 ? 0 : params_.InitialReward >> halvings;
}

AccountState Chain::Account(const core::Address& address) const {
  auto it = accounts_.find(address);
  return it == accounts_.end() ? AccountState{} : it->second;
}

// Counting works because Submit admits a sender's nonces only in sequence: account nonce 3 with
// two waiting transactions gives 5.
std::uint64_t Chain::NextNonce(const core::Address& address) const {
  std::uint64_t nonce = Account(address).Nonce;
  for (const auto& tx : mempool_) {
    if (tx.From == address) ++nonce;
  }
  return nonce;
}

void Chain::Fund(const core::Address& address, std::uint64_t units) {
  accounts_[address].Balance += units;
  supply_ += units;
}

// Subtracts without a check, so the caller must make sure that the sender can pay amount plus fee;
// otherwise the unsigned balance wraps.
void Chain::applyTx(const ChainTx& tx) {
  auto& from = accounts_[tx.From];
  from.Balance -= tx.Amount + tx.Fee;
  from.Nonce++;
  accounts_[tx.To].Balance += tx.Amount;
}

void Chain::append(std::vector<ChainTx> txs, const core::Address& miner) {
  Block b;
  b.Height = blocks_.size();
  b.Time = genesis_time_ + static_cast<std::int64_t>(b.Height * params_.TargetSpacing);
  b.Miner = miner;
  std::uint64_t fees = 0;
  for (const auto& tx : txs) {
    applyTx(tx);
    fees += tx.Fee;
  }
  std::uint64_t reward = RewardAt(b.Height);
  b.Reward = reward + fees;
  // Fees are left out because they only move existing units from sender to miner.
  supply_ += reward;
  accounts_[miner].Immature += b.Reward;
  maturing_.push_back({b.Height, miner, b.Reward});

  // The hash commits to the previous block, the header fields and the transaction ids.
  std::vector<std::uint8_t> header(blocks_.back().Hash.begin(), blocks_.back().Hash.end());
  putU64(header, b.Height);
  putU64(header, static_cast<std::uint64_t>(b.Time));
  header.insert(header.end(), miner.bytes.begin(), miner.bytes.end());
  putU64(header, b.Reward);
  for (const auto& tx : txs) header.insert(header.end(), tx.ID.begin(), tx.ID.end());
  b.Hash = core::Keccak256(header);
  // Moved only now, because the loop above still reads the transaction ids.
  b.Txs = std::move(txs);
  blocks_.push_back(std::move(b));

  const std::uint64_t tip = Height();
  // Rewards are queued by height, so the loop can stop at the first that is too young. With a
  // maturity of 60, block 1 is released when the tip reaches 61.
  while (!maturing_.empty() && maturing_.front().height + params_.Maturity <= tip) {
    auto& acc = accounts_[maturing_.front().to];
    acc.Immature -= maturing_.front().amount;
    acc.Balance += maturing_.front().amount;
    maturing_.pop_front();
  }
}

std::uint64_t Chain::Mine(std::uint64_t n, const core::Address& miner) {
  for (std::uint64_t i = 0; i < n; ++i) {
    std::vector<ChainTx> txs;
    std::vector<ChainTx> rest;
    std::map<core::Address, AccountState> view;  // accounts as this block's transactions leave them
    // A limit of zero or less still lets one transaction into each block.
    const std::size_t limit = static_cast<std::size_t>(std::max<std::int64_t>(params_.MaxBlockTxs, 1));
    for (auto& tx : mempool_) {
      if (!view.contains(tx.From)) view[tx.From] = Account(tx.From);
      auto& from = view[tx.From];
      // Checked against the view, so a sender's nonces 4 and 5 fit in one block, in that order. If
      // 4 is left out, 5 no longer matches and waits as well.
      bool fits = txs.size() < limit && tx.Nonce == from.Nonce && !addOverflows(tx.Amount, tx.Fee) &&
                  from.Balance >= tx.Amount + tx.Fee;
      if (!fits) {
        rest.push_back(std::move(tx));
        continue;
      }
      from.Balance -= tx.Amount + tx.Fee;
      from.Nonce++;
      if (!view.contains(tx.To)) view[tx.To] = Account(tx.To);
      // Makes incoming funds spendable by later transactions of the same block.
      view[tx.To].Balance += tx.Amount;
      txs.push_back(std::move(tx));
    }
    mempool_ = std::move(rest);
    append(std::move(txs), miner);
  }
  return Height();
}

std::uint64_t Chain::Build(std::uint64_t n, const BuildOptions& options) {
  blocks_.reserve(blocks_.size() + n);
  const core::Address peer = PatternPeer();
  const std::uint64_t fee = params_.MinFee;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t h = blocks_.size();
    std::vector<ChainTx> txs;
    core::Address miner = options.Miner;
    if (options.Watch) {
      const core::Address& watch = *options.Watch;
      if (h % 200 == 7) {
        std::uint64_t amount = 100000000 + h;
        // The peer starts with nothing and is topped up whenever it runs short, so the payment to
        // the watched address always happens.
        if (Account(peer).Balance < amount + fee) Fund(peer, 1000000000000000ULL);
        txs.push_back(patternTx(peer, watch, amount, fee, Account(peer).Nonce));
      } else if (h % 200 == 107) {
        std::uint64_t amount = 50000000;
        AccountState w = Account(watch);
        // The watched address spends only what it has; if it cannot pay, the block simply lacks
        // this transaction.
        if (w.Balance >= amount + fee) txs.push_back(patternTx(watch, peer, amount, fee, w.Nonce));
      }
      if (h % 1000 == 500) miner = watch;
    }
    append(std::move(txs), miner);
  }
  return Height();
}

util::Result<std::vector<std::string>> Chain::Submit(const std::vector<core::Tx>& txs, const SendFee& sendFee) {
  if (txs.empty()) return util::fail("no transactions given");
  // The first transaction's sender decides: the fee address itself is exempt, anyone else needs
  // one large enough payment in the group. If a fee is set without an address, no group can meet
  // it.
  if (sendFee.Units != 0 && !(sendFee.Address && txs.front().From == *sendFee.Address)) {
    bool paid = sendFee.Address && std::any_of(txs.begin(), txs.end(), [&](const core::Tx& tx) {
                  return tx.From == txs.front().From && tx.To == *sendFee.Address && tx.Amount >= sendFee.Units;
                });
    if (!paid) {
      return util::fail(fmt::format("node fee required: this node charges {} units per send, paid to {} in the same request",
                                    sendFee.Units, sendFee.Address ? sendFee.Address->String() : "its fee address"));
    }
  }

  // Each transaction is checked against the account as the mempool and the earlier
  // transactions of this group leave it.
  std::map<core::Address, std::pair<std::uint64_t, std::uint64_t>> pending;  // nonce, spent
  // Fills in a sender's entry on first use and returns a reference to it, so the updates after
  // each accepted transaction count for the next one.
  auto state = [&](const core::Address& a) -> std::pair<std::uint64_t, std::uint64_t>& {
    auto it = pending.find(a);
    if (it != pending.end()) return it->second;
    std::uint64_t spent = 0;
    for (const auto& tx : mempool_) {
      if (tx.From == a) spent += tx.Amount + tx.Fee;
    }
    return pending[a] = {NextNonce(a), spent};
  };

  std::vector<ChainTx> accepted;
  std::vector<std::string> ids;
  for (const core::Tx& tx : txs) {
    if (!tx.VerifySig(params_)) {
      return util::fail("invalid signature: the transaction is not signed by its sender for this network");
    }
    if (tx.Fee < params_.MinFee) {
      return util::fail(fmt::format("fee {} is below the minimum of {} units", tx.Fee, params_.MinFee));
    }
    // A transaction the node already holds is answered the way common nodes answer it.
    ChainTx entry = fromTx(tx);
    // Checked before the nonce, because a transaction already mined or waiting would otherwise be
    // reported as a bad nonce. A repeat within the same group is caught by the nonce instead.
    const auto same = [&](const ChainTx& m) { return m.ID == entry.ID; };
    if (std::any_of(mempool_.begin(), mempool_.end(), same) ||
        std::any_of(blocks_.begin(), blocks_.end(),
                    [&](const Block& b) { return std::any_of(b.Txs.begin(), b.Txs.end(), same); })) {
      return util::fail("already known");
    }
    auto& [nonce, spent] = state(tx.From);
    if (tx.Nonce != nonce) return util::fail(fmt::format("bad nonce: expected {}, got {}", nonce, tx.Nonce));
    std::uint64_t balance = Account(tx.From).Balance;
    // Stops at 0 instead of wrapping when waiting transactions already use up the balance.
    std::uint64_t available = spent < balance ? balance - spent : 0;
    if (addOverflows(tx.Amount, tx.Fee) || tx.Amount + tx.Fee > available) {
      return util::fail(fmt::format("insufficient funds: {} units available, {} needed", available,
                                    addOverflows(tx.Amount, tx.Fee) ? std::numeric_limits<std::uint64_t>::max()
                                                                    : tx.Amount + tx.Fee));
    }
    nonce++;
    spent += tx.Amount + tx.Fee;
    ids.push_back(tx.IDHex());
    accepted.push_back(std::move(entry));
  }
  // The mempool changes only after the whole group has passed; an earlier return drops all of it.
  mempool_.insert(mempool_.end(), accepted.begin(), accepted.end());
  return ids;
}

}  // namespace qel::testnode
