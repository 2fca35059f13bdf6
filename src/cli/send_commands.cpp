/*
 * Builds, signs, decodes and broadcasts payments for the command line. Sending and signing share
 * one path: sendRequest turns the words into a request, MakePlan turns that into a plan, describe
 * shows it, and signOrDie signs that same plan. SendCommand asks for confirmation and broadcasts
 * the result, while SignCommand hands out the hex, which DecodeCommand can inspect and
 * BroadcastCommand can send later. Failures end the process through Die, so later steps can rely
 * on the earlier results.
 */
#include "cli/send_commands.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

#include "cli/flags.h"
#include "cli/output.h"
#include "cli/streams.h"
#include "cli/terminal.h"
#include "util/files.h"
#include "util/quote.h"
#include "winwallet/broadcast.h"
#include "winwallet/link.h"
#include "winwallet/offline.h"

namespace qel::cli {

namespace {

// Changes only A to Z and leaves other bytes alone, whatever the locale. It serves to compare
// keywords and the link prefix; the text passed on keeps its own case.
std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Plans the request from the wallet's address, or ends through Die.
winwallet::Plan planOrDie(winwallet::Client* node, const winwallet::Config& cfg, const winwallet::SendRequest& req) {
  const std::string from = myAddress();
  auto plan = winwallet::MakePlan(ctx(), node, cfg, from, req);
  if (!plan) Die(plan.error());
  return *std::move(plan);
}

// Unlocks the key for exactly one signing; the key is wiped before anything else happens.
std::vector<core::Tx> signOrDie(const winwallet::Plan& plan) {
  core::PrivateKey key = unlock();
  auto txs = plan.Sign(key);
  // This has to come before the error check: Die ends the process without running destructors, so
  // nothing after it could wipe the key.
  key.Zero();
  if (!txs) Die(txs.error());
  return *std::move(txs);
}

}  // namespace

// The recipient goes into the request as typed, even when it is a payment link. Nonce stays unset
// here; SignCommand fills it in for offline signing.
winwallet::SendRequest sendRequest(std::string_view recipient, std::string_view amount, const winwallet::Config& cfg) {
  winwallet::SendRequest req{
      .To = std::string(recipient),
      .Amount = std::string(amount),
      .Fee = cfg.Fee,
      .Nonce = std::nullopt,
      .Network = cfg.Network,
      .All = false,
  };
  const std::string word = lowerASCII(amount);
  if (word == "all" || word == "max") {
    req.All = true;
    // With All set, the amount text is only a keyword and must not remain as an amount.
    req.Amount.clear();
  }
  // The test looks at the amount argument, not at req.Amount, which "all" has just cleared. So a
  // typed amount or "all" wins over the amount in a link, and the link's amount counts only when
  // none was typed.
  if (auto link = winwallet::ParseLink(recipient); link && amount.empty()) req.Amount = link->Amount;
  return req;
}

// Splits the address into groups of four for reading aloud or comparing: "0x12345678ab" becomes
// "0x 1234 5678 ab". substr cuts the last group short when fewer than four characters remain.
std::string grouped(std::string_view address) {
  if (address.starts_with("0x")) address.remove_prefix(2);
  std::string out = "0x";
  for (std::size_t i = 0; i < address.size(); i += 4) {
    out += ' ';
    out += address.substr(i, 4);
  }
  // An empty address still gets its "0x " lead.
  if (address.empty()) out += ' ';
  return out;
}

void describe(const winwallet::Plan& plan) {
  std::string text = fmt::format(
      "\n  Network : {}\n  From    : {}\n  To      : {}\n            {}\n  Amount  : {} QEL\n  Fee     : {} QEL\n"
      "  Total   : {} QEL\n  Nonce   : {}\n",
      plan.Network, plan.From, plan.To, grouped(plan.To), plan.Amount.Display, plan.Fee.QEL, plan.Total.Display,
      plan.Nonce);
  // This line appears only when the plan carries a node fee. The name shown falls back to nf.Node
  // when nf.Name is empty.
  if (plan.NodeFee) {
    const auto& nf = *plan.NodeFee;
    text += fmt::format("  Node fee: {} QEL to {} ({}), plus {} miner fee\n", nf.Amount.QEL, util::Visible(nf.Address),
                        util::Visible(nf.Name.empty() ? nf.Node : nf.Name), nf.MinerFee.QEL);
  }
  if (plan.After) text += fmt::format("  Left    : {} QEL spendable afterwards\n", plan.After->Display);
  for (const std::string& warning : plan.Warnings) text += fmt::format("\n  ! {}\n", warning);
  text += '\n';
  Out(text);
}

// An argument starting with "@" names a file, whose content is returned as read, line ends
// included; anything else is taken as the hex itself.
std::string hexArg(const std::string& arg) {
  if (!arg.starts_with("@")) return arg;
  auto content = util::ReadFile(util::PathFromUtf8(arg.substr(1)));
  if (!content) Die(content.error());
  return *std::move(content);
}

int SendCommand(std::span<const std::string> args) {
  // A single argument is accepted only as a payment link, with "qel:" in any letter case. An
  // address alone gets the usage line.
  const bool link_only = args.size() == 1 && lowerASCII(args[0]).starts_with("qel:");
  if (args.size() != 2 && !link_only) Die("usage: qel-wallet send <address> <amount>");

  const winwallet::Config cfg = config();
  auto node = client(cfg);
  const winwallet::SendRequest req = sendRequest(args[0], link_only ? std::string_view() : args[1], cfg);
  const winwallet::Plan plan = planOrDie(node.get(), cfg, req);
  describe(plan);
  // Up to here no key has been unlocked and nothing signed, so declining is an ordinary end with
  // status 0.
  if (!confirm("Send this?")) {
    Out("Cancelled. Nothing was sent.\n");
    return 0;
  }

  const std::vector<core::Tx> txs = signOrDie(plan);
  // Order matters in txs and ids: the first is the payment and the second, when there is one, the
  // node fee, as the output below assumes.
  auto ids = winwallet::BroadcastAll(*node, ctx(), txs);
  if (!ids) Die(ids.error());

  if (flags().json) {
    PrintJSON(util::Json{{"hex", winwallet::TxHex(txs.front())}, {"txid", ids->front()}, {"txids", *ids}});
    return 0;
  }
  std::string text = fmt::format("Sent. Transaction {}\n", util::Visible(ids->front()));
  if (ids->size() > 1) text += fmt::format("Node fee transaction {}\n", util::Visible((*ids)[1]));
  text += "It is in the mempool now and will be in a block within a minute or two.\n";
  Out(text);
  return 0;
}

int SignCommand(std::span<const std::string> args) {
  if (args.size() != 2) Die("usage: qel-wallet sign <address> <amount>   (add -nonce on an offline machine)");

  const winwallet::Config cfg = config();
  winwallet::SendRequest req = sendRequest(args[0], args[1], cfg);
  std::shared_ptr<winwallet::Client> node;
  // -1 is the flag's "not given"; any other negative number is a mistake, not a request to ask
  // the node.
  if (flags().nonce < -1) Die("-nonce {} is not a nonce: it is 0 or more (qel-wallet balance shows it)", flags().nonce);
  // node stays null when a nonce was given, and MakePlan then works without one. -nonce 0 is a
  // real nonce and signs offline; without the flag the value is -1 and the node is asked.
  if (flags().nonce < 0) {
    node = client(cfg);
  } else {
    req.Nonce = static_cast<std::uint64_t>(flags().nonce);  // offline: no node at all
  }
  const std::string& out = flags().out;
  // Before the passphrase is asked for: a file that is not a signed transaction stays as it is.
  if (!out.empty()) {
    if (auto target = winwallet::CheckHexTarget(util::PathFromUtf8(out)); !target) Die(target.error());
  }
  // planOrDie is not used here because its Die would end the process before the error could be
  // examined for the hint below.
  auto planned = winwallet::MakePlan(ctx(), node.get(), cfg, myAddress(), req);
  if (!planned) {
    // No node to ask for the nonce: say how to sign without one.
    const util::Error& why = planned.error();
    // The hint is meant for an unreachable node only, so a node's own error reply and a
    // cancellation are ruled out first. The last test matches the wording of the message: if that
    // sentence changes, the hint silently disappears.
    if (node && !winwallet::IsRPCError(why) && !why.is(util::ErrorKind::Cancelled) &&
        why.message().find("cannot reach a QEL node") != std::string::npos) {
      Die("{} (to sign without a network, give the nonce: -nonce N; `qel-wallet balance` on an online machine "
          "shows it)",
          ErrorText(why));
    }
    Die(why);
  }
  const winwallet::Plan plan = *std::move(planned);
  // With the flag json the plan goes into the JSON record instead, so the two do not mix on
  // standard output. No confirmation is asked, since nothing is broadcast here.
  if (!flags().json) describe(plan);

  const std::vector<core::Tx> txs = signOrDie(plan);
  if (txs.size() > 1) {
    Err("Note: this node charges a send fee, which a single offline-signed transaction cannot carry.\n"
        "  The hex below is the payment only; broadcast it through a free node (e.g. the pool website).\n");
  }
  const std::string hex = winwallet::TxHex(txs.front());
  // Saving comes before printing: if the file cannot be written, the command ends with that error
  // and no hex is shown.
  if (!out.empty()) {
    if (auto written = winwallet::SaveSignedHex(util::PathFromUtf8(out), hex); !written) Die(written.error());
  }

  if (flags().json) {
    PrintJSON(util::Json{{"hex", hex}, {"plan", plan}, {"txid", txs.front().IDHex()}});
    return 0;
  }
  Out(hex + "\n");
  Err("\nSend it from any machine with: qel-wallet broadcast <the hex above>\n");
  if (!out.empty()) Err(fmt::format("Also saved to {} (qel-wallet broadcast @{})\n", out, out));
  return 0;
}

int DecodeCommand(std::span<const std::string> args) {
  if (args.size() != 1) Die("usage: qel-wallet decode <signed-transaction-hex | @file>");
  auto decoded = winwallet::DecodeHex(hexArg(args[0]));
  if (!decoded) Die(decoded.error());
  const winwallet::Decoded& d = decoded->record;
  if (flags().json) {
    PrintJSON(d);
    return 0;
  }
  std::string text = fmt::format(
      "Transaction {}\n  From   : {}\n  To     : {}\n  Amount : {} QEL\n  Fee    : {} QEL\n  Nonce  : {}\n", d.ID, d.From,
      d.To, d.Amount.Display, d.Fee.QEL, d.Nonce);
  // In the text output an invalid signature also gives status 1, so a script can notice it without
  // reading the text.
  if (!d.SignatureOK) {
    Out(text + "  Signed : INVALID for every network -- do not broadcast\n");
    return 1;
  }
  Out(text + fmt::format("  Signed : valid, for {}\n", fmt::join(d.ValidFor, ", ")));
  return 0;
}

int BroadcastCommand(std::span<const std::string> args) {
  if (args.size() != 1) Die("usage: qel-wallet broadcast <signed-transaction-hex | @file>");
  const winwallet::Config cfg = config();
  const util::Context context = ctx();
  auto node = client(cfg);
  auto result = winwallet::BroadcastHex(context, *node, hexArg(args[0]));
  // Shown before the result is checked, so when the broadcast fails the person still sees which
  // transaction it was about.
  if (result.decoded && !flags().json) {
    const winwallet::Decoded& d = *result.decoded;
    Out(fmt::format("  From {}\n  To   {}\n  {} QEL + {} fee, nonce {}\n\n", d.From, d.To, d.Amount.Display, d.Fee.QEL,
                    d.Nonce));
  }
  if (!result.id) Die(result.id.error());
  if (flags().json) {
    util::Json j{{"txid", *result.id}};
    // The key held is present only when there is something to say; readers of the JSON must not
    // expect it each time.
    if (!result.held.empty()) j["held"] = result.held;
    PrintJSON(j);
    return 0;
  }
  // A held transaction has an id too, but its own text takes the place of "Sent", and the status
  // is still 0.
  if (!result.held.empty()) {
    Out(fmt::format("{}. Transaction {}\n", result.held, *result.id));
    return 0;
  }
  Out(fmt::format("Sent. Transaction {}\n", util::Visible(*result.id)));
  return 0;
}

}  // namespace qel::cli
