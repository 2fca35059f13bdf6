#include "cli/node_commands.h"
#include "cli/wait_notice.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cli/flags.h"
#include "cli/output.h"
#include "cli/streams.h"
#include "cli/terminal.h"
#include "core/address.h"
#include "util/quote.h"
#include "winwallet/amount.h"
#include "winwallet/client.h"
#include "winwallet/node_methods.h"

namespace qel::cli {
namespace {

// The one balance record of balance -json; keys in sorted order.
util::Json balanceRecord(const winwallet::SpendableResult& r) {
  util::Json rec = util::Json::object();
  rec["address"] = r.balance.Address;
  rec["balance"] = winwallet::A(r.balance.Balance);
  rec["immature"] = winwallet::A(r.balance.Immature);
  rec["nonce"] = r.balance.Nonce;
  rec["pending"] = r.pending.empty() ? util::Json(nullptr) : util::Json(r.pending);
  rec["spendable"] = winwallet::A(r.spendable);
  return rec;
}

void printBalance(std::string_view address, const winwallet::SpendableResult& r) {
  std::string text = fmt::format("{}\n  spendable {} QEL\n  maturing  {} QEL\n", address,
                                 winwallet::FormatGrouped(r.spendable), winwallet::FormatGrouped(r.balance.Immature));
  if (r.spendable != r.balance.Balance) {
    text += fmt::format("  in flight {} QEL (sends waiting for a block)\n",
                        winwallet::FormatGrouped(r.balance.Balance - r.spendable));
  }
  // The node's nonce counts the sends waiting in its mempool: it is the one the next send takes,
  // and what an offline machine signs with (sign -nonce N).
  text += fmt::format("  nonce     {} (the next send's; offline: sign -nonce {})\n", r.balance.Nonce, r.balance.Nonce);
  for (const auto& tx : r.pending) {
    if (winwallet::SameAddress(tx.To, address) && !winwallet::SameAddress(tx.From, address)) {
      text += fmt::format("  incoming  {} QEL from {} (waiting for a block)\n", winwallet::FormatAmount(tx.Amount),
                          util::Visible(tx.From));
    }
  }
  text += '\n';
  Out(text);
}

}  // namespace

util::Json throughDouble(const util::Json& value) {
  if (value.is_object()) {
    std::map<std::string, const util::Json*> sorted;
    for (auto it = value.begin(); it != value.end(); ++it) sorted[it.key()] = &it.value();
    util::Json obj = util::Json::object();
    for (const auto& [key, member] : sorted) obj[key] = throughDouble(*member);
    return obj;
  }
  if (value.is_array()) {
    util::Json list = util::Json::array();
    for (const auto& item : value) list.push_back(throughDouble(item));
    return list;
  }
  if (value.is_number()) {
    const double d = value.get<double>();
    // Whole values print without ".0", as a generic decoder's output does.
    if (std::trunc(d) == d && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
    return d;
  }
  return value;
}

int NodeCommand(std::span<const std::string> args) {
  if (args.empty()) {
    Out(loadConfig().Node + "\n");
    return 0;
  }
  auto url = winwallet::CheckNodeURL(args[0]);
  if (!url) Die(url.error());
  // Only this change is written, to the settings as the file holds them now: a wallet running
  // in parallel neither loses this change nor has its own lost.
  auto saved = winwallet::UpdateConfig([&](winwallet::Config& cfg) -> util::Status {
    if (auto network = networkFromEnvironment(); !network.empty()) {
      if (auto ok = cfg.SetNetwork(network); !ok) return ok;
    }
    cfg.Node = *url;
    return {};
  });
  if (!saved) Die(saved.error());
  const winwallet::Config cfg = loadConfig();
  Out(fmt::format("This wallet now uses {}\n", *url));

  // The setting is saved; what follows only reports on the node.
  auto probe = winwallet::NewClient(*url);
  ShowWaitsOn(*probe);
  auto info = winwallet::GetInfo(*probe, ctx());
  if (!info) {
    Err(fmt::format("Warning: {}\n", util::Visible(ErrorText(info.error()), /*keep_line_ends=*/true)));
    return 0;
  }
  auto second = winwallet::NewClient(*url);
  ShowWaitsOn(*second);
  if (auto fee = winwallet::FetchNodeInfo(*second, ctx()); fee && fee->TxFeeUnits != 0) {
    Out(fmt::format("Its send fee: {} QEL per send, paid to {}\n", util::Visible(fee->TxFee),
                    util::Visible(fee->FeeAddress)));
  }
  const std::string network = util::Visible(info->Network);
  Out(fmt::format("Reached it: network {}, block {}, {} peers\n", network, info->Height, info->Peers));
  if (info->Network != cfg.Network) {
    Err(fmt::format("Warning: that node is on {}, not {}. Sending through it will be refused; pick a {} node.\n",
                    network, cfg.Network, cfg.Network));
  }
  return 0;
}

int InfoCommand(std::span<const std::string>) {
  const winwallet::Config cfg = config();
  auto node = client(cfg);
  util::Json raw;
  if (auto ok = node->Call(ctx(), "getinfo", nullptr, &raw); !ok) Die(ok.error());
  if (!raw.is_null() && !raw.is_object()) Die("the node's answer to getinfo could not be read: expected an object");
  PrintJSON(throughDouble(raw));
  return 0;
}

int BalanceCommand(std::span<const std::string> args) {
  const winwallet::Config cfg = config();
  std::vector<std::string> addresses(args.begin(), args.end());
  if (addresses.empty()) addresses.push_back(myAddress());
  auto node = client(cfg);
  util::Json records = util::Json::array();
  for (const auto& address : addresses) {
    auto parsed = core::ParseAddress(address);
    if (!parsed) Die("{}: {}", address, parsed.error().message());
    auto r = winwallet::Spendable(ctx(), *node, parsed->String());
    if (!r) Die(r.error());
    if (flags().json) {
      records.push_back(balanceRecord(*r));
    } else {
      printBalance(parsed->String(), *r);
    }
  }
  if (flags().json) PrintJSON(records);
  return 0;
}

int MempoolCommand(std::span<const std::string>) {
  const winwallet::Config cfg = config();
  auto node = client(cfg);
  util::Json raw;
  if (auto ok = node->Call(ctx(), "getmempool", nullptr, &raw); !ok) Die(ok.error());
  std::vector<winwallet::RPCTx> txs;
  if (auto decoded = winwallet::from_json(raw, txs); !decoded) {
    Die("the node's answer to getmempool could not be read: {}", decoded.error().message());
  }
  // A node that answers null has no list; one that answers [] has an empty one.
  if (raw.is_null() || txs.empty()) {
    PrintJSON(raw.is_null() ? util::Json(nullptr) : util::Json::array());
    return 0;
  }
  raw = nullptr;
  // A record at a time, as PrintJSON would lay out the whole list: a list of many records never
  // exists twice over (as records and as one JSON value) in memory.
  for (std::size_t i = 0; i < txs.size(); ++i) {
    std::string text = util::DumpJSON(util::Json(txs[i]), {.indent = 2, .escape_html = true});
    std::string indented = i == 0 ? "[\n  " : ",\n  ";
    for (char c : text) {
      indented += c;
      if (c == '\n') indented += "  ";
    }
    Out(indented);
  }
  Out("\n]\n");
  return 0;
}

}  // namespace qel::cli
