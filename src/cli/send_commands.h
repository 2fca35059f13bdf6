// The commands that move coins: send (plan, review, confirm, sign, broadcast), sign (plan and
// sign only, offline with -nonce), decode (check a signed transaction) and broadcast (send one
// signed elsewhere).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "winwallet/config.h"
#include "winwallet/plan.h"

namespace qel::cli {

// The request of send and sign: the recipient as typed (an address or a payment link), the
// amount ("all"/"max" in any case: everything), the settings' fee and network. A link's amount
// is used only when no amount was typed.
winwallet::SendRequest sendRequest(std::string_view recipient, std::string_view amount, const winwallet::Config& cfg);

// Prints the plan for review to standard output.
void describe(const winwallet::Plan& plan);

// "0x " and the address's digits in groups of four.
std::string grouped(std::string_view address);

// The argument itself, or with "@file" the file's whole content (a read error ends through Die).
std::string hexArg(const std::string& arg);

int SendCommand(std::span<const std::string> args);
int SignCommand(std::span<const std::string> args);
int DecodeCommand(std::span<const std::string> args);
int BroadcastCommand(std::span<const std::string> args);

}  // namespace qel::cli
