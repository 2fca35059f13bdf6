// The page's sealing of a request, done the way its WebCrypto code does it but with OpenSSL: a
// second implementation the program's opening is checked against.
#pragma once

#include <string>
#include <string_view>

namespace qel::test {

// AES-256-GCM under HMAC-SHA256(token, label), the 12-byte IV given as hex, the tag appended.
std::string SealAsThePageDoes(std::string_view token, std::string_view nonce_hex, std::string_view plain,
                              std::string_view label = "qel-wallet request seal");

}  // namespace qel::test
