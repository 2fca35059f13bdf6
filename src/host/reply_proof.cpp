/*
 * Protects bridge calls with keys derived from the run's token. Each purpose hashes its own label
 * under the token with HMAC-SHA256, so the access key, the reply proof and the request seal use
 * different keys. DecodeCallBody opens a sealed body first and then decodes it like a plain one.
 */
#include "host/reply_proof.h"

#include <sodium.h>

#include <array>
#include <cstdint>

#include "host/request_body.h"
#include "platform/aes_gcm.h"
#include "util/hex.h"

namespace qel::host {
namespace {

using Key = std::array<std::uint8_t, crypto_auth_hmacsha256_BYTES>;

// The init, update and final form accepts a key of any length; libsodium's one-call form expects
// exactly 32 bytes.
Key hmac(std::string_view key, std::string_view message) {
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  Key out{};
  crypto_auth_hmacsha256_final(&state, out.data());
  sodium_memzero(&state, sizeof state);
  return out;
}

}  // namespace

std::string AccessKey(std::string_view token) {
  Key key = hmac(token, "qel-wallet request access");
  std::string out = util::HexEncode(key);
  sodium_memzero(key.data(), key.size());
  return out;
}

bool ValidNonce(std::string_view nonce) {
  // 24 lowercase hex digits decode to the 12 bytes that OpenSealed uses as the AES-GCM nonce.
  if (nonce.size() != 24) return false;
  for (char c : nonce) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string ReplyProof(std::string_view token, std::string_view nonce, std::string_view body) {
  Key key = hmac(token, "qel-wallet reply proof");
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(nonce.data()), nonce.size());
  // The newline marks where the nonce ends. Without it, nonce "ab" with body "c" would give the
  // same proof as "a" with "bc".
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>("\n"), 1);
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(body.data()), body.size());
  Key mac{};
  crypto_auth_hmacsha256_final(&state, mac.data());
  sodium_memzero(&state, sizeof state);
  sodium_memzero(key.data(), key.size());
  return util::HexEncode(mac);
}

std::optional<std::string> OpenSealed(std::string_view token, std::string_view nonce, std::string_view sealed) {
  constexpr std::size_t kTag = 16;
  // Input shorter than the 16-byte GCM tag cannot be a sealed message; exactly 16 bytes would be a
  // tag over empty text.
  if (!ValidNonce(nonce) || sealed.size() < kTag) return std::nullopt;
  auto iv = util::HexDecode(nonce);
  if (!iv || iv->size() != 12) return std::nullopt;
  Key key = hmac(token, "qel-wallet request seal");
  std::optional<std::string> plain = platform::OpenAes256Gcm(key, *iv, sealed);
  sodium_memzero(key.data(), key.size());
  return plain;
}

std::optional<bridge::ApiRequest> DecodeCallBody(bool sealed, std::string_view body, std::string_view token,
                                                 std::string_view nonce) {
  if (!sealed) return DecodeBody(body);
  std::optional<std::string> plain = OpenSealed(token, nonce, body);
  if (!plain) return std::nullopt;
  std::optional<bridge::ApiRequest> request = DecodeBody(*plain);
  // The decrypted text is wiped whether or not decoding succeeded.
  bridge::WipeText(*plain);
  return request;
}

}  // namespace qel::host
