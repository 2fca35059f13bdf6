// Offline transactions: reading back the hex of a transaction signed elsewhere, showing every
// field with the networks its signature fits, and broadcasting it only to a node of such a
// network.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tx.h"
#include "util/context.h"
#include "util/error.h"
#include "util/json.h"
#include "winwallet/amount.h"
#include "winwallet/client.h"

namespace qel::winwallet {

struct Decoded {
  std::string ID;    // "id": 64 lower-case hex digits
  std::string Hex;   // "hex": the cleaned text that was decoded
  std::string From;  // "from"
  std::string To;    // "to"
  Amt Amount;        // "amount"
  Amt Fee;           // "fee"
  Amt Total;         // "total": amount + fee
  std::uint64_t Nonce = 0;            // "nonce"
  std::vector<std::string> ValidFor;  // "valid_for": always a list, [] when none
  bool SignatureOK = false;           // "signature_ok"
  bool operator==(const Decoded&) const = default;
};
void to_json(util::Json& j, const Decoded& v);

// Drops tabs, line ends and spaces anywhere, then one "0x" and one "0X" prefix, and lower-cases.
std::string CleanHex(std::string_view text);

struct DecodedTx {
  Decoded record;
  core::Tx tx;
};
// Errors: "that is not hex", "a signed QEL transaction is 129 bytes (258 hex characters); this
// is %d bytes", and "amount is too large" when amount + fee exceeds 64 bits. A signature that
// fits no network is not an error: ValidFor is then empty.
util::Result<DecodedTx> DecodeHex(std::string_view text);

struct BroadcastHexResult {
  util::Result<std::string> id;    // the node's transaction id, or why there is none
  std::optional<Decoded> decoded;  // present whenever the text decoded, also after a refusal
  std::string held;                // set when the node already had it: where it is
};
// Decodes, refuses a signature that fits no network without asking the node, checks the node's
// network against the signature's, then broadcasts.
BroadcastHexResult BroadcastHex(const util::Context& ctx, Client& client, std::string_view text);

// Whether a signed transaction's hex may be saved at path: yes when nothing is there, or a
// regular file that is empty or holds a signed transaction's hex (an earlier one). Anything else
// (a wallet file, say) fails with "%s already exists and is not a signed transaction; it was left
// as it is -- choose another file".
util::Status CheckHexTarget(const std::filesystem::path& path);
// Checks the target as above, then writes hex and a line end atomically with mode 0600.
util::Status SaveSignedHex(const std::filesystem::path& path, std::string_view hex);

}  // namespace qel::winwallet
