// How the page knows it talks to the program that served it. Once the program has gone, any
// local program can take its port and answer the tab that is still open; it does not know the
// run's token, which the page holds in memory and never sends after loading. So every bridge reply carries a MAC, under a key
// derived from the token, of the reply's body bound to a fresh nonce the page sent with the
// request (a recorded reply does not prove a later request), and the page seals what it sends
// under another key derived from the token, so that a passphrase never leaves it readable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/envelope.h"

namespace qel::host {

inline constexpr const char* kNonceHeader = "X-QEL-Nonce";  // 24 lower-case hex digits: 12 fresh bytes
inline constexpr const char* kProofHeader = "X-QEL-Proof";  // 64 lower-case hex digits
inline constexpr const char* kSealHeader = "X-QEL-Sealed";  // "1": the body is sealed
inline constexpr const char* kTabHeader = "X-QEL-Tab";      // which open page made the call

// What the page puts into X-QEL-Token instead of the token itself, so that whoever answers in the
// program's place learns nothing from which a proof could be made: HMAC-SHA256(token,
// "qel-wallet request access") as 64 lower-case hex digits. The token itself is still accepted.
std::string AccessKey(std::string_view token);

// True for exactly 24 lower-case hex digits.
bool ValidNonce(std::string_view nonce);

// HMAC-SHA256, under HMAC-SHA256(token, "qel-wallet reply proof"), of the nonce, a line end and
// the body; as 64 lower-case hex digits.
std::string ReplyProof(std::string_view token, std::string_view nonce, std::string_view body);

// The plain body of a request sealed by the page: AES-256-GCM under
// HMAC-SHA256(token, "qel-wallet request seal") with the nonce's 12 bytes as IV, the 16-byte tag
// at the end. nullopt when it does not open.
std::optional<std::string> OpenSealed(std::string_view token, std::string_view nonce, std::string_view sealed);

// The request in a bridge call's body, opened first when the page sealed it (the opened text is
// wiped once decoded); nullopt when it does not open or is no request.
std::optional<bridge::ApiRequest> DecodeCallBody(bool sealed, std::string_view body, std::string_view token,
                                                 std::string_view nonce);

}  // namespace qel::host
