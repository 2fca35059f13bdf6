#include "host/reply_proof.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <memory>

#include "host/request_body.h"
#include "util/hex.h"

namespace qel::host {
namespace {

using Key = std::array<std::uint8_t, crypto_auth_hmacsha256_BYTES>;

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
  if (!ValidNonce(nonce) || sealed.size() < kTag) return std::nullopt;
  auto iv = util::HexDecode(nonce);
  if (!iv || iv->size() != 12) return std::nullopt;
  Key key = hmac(token, "qel-wallet request seal");
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  const std::size_t length = sealed.size() - kTag;
  std::string plain(length, '\0');
  int out = 0;
  int tail = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  auto* tag = const_cast<unsigned char*>(in + length);  // the library's signature, not a write
  const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
                  EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv->data()) == 1 &&
                  EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &out, in,
                                    static_cast<int>(length)) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag) == 1 &&
                  EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + out, &tail) == 1;
  sodium_memzero(key.data(), key.size());
  if (!ok) {
    sodium_memzero(plain.data(), plain.size());
    return std::nullopt;
  }
  plain.resize(static_cast<std::size_t>(out + tail));
  return plain;
}

std::optional<bridge::ApiRequest> DecodeCallBody(bool sealed, std::string_view body, std::string_view token,
                                                 std::string_view nonce) {
  if (!sealed) return DecodeBody(body);
  std::optional<std::string> plain = OpenSealed(token, nonce, body);
  if (!plain) return std::nullopt;
  std::optional<bridge::ApiRequest> request = DecodeBody(*plain);
  bridge::WipeText(*plain);
  return request;
}

}  // namespace qel::host
