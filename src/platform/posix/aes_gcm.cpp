/*
 * Decrypts AES-256-GCM data that carries its 16-byte tag at the end, and hands out the plaintext
 * only once the tag has matched. Wrong sizes, library errors and a wrong tag all give the same
 * nullopt.
 */
#include "platform/aes_gcm.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace qel::platform {

std::optional<std::string> OpenAes256Gcm(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                         std::string_view sealed) {
  constexpr std::size_t kTag = 16;
  if (key.size() != 32 || iv.size() != 12 || sealed.size() < kTag) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // 40 sealed bytes hold 24 of ciphertext; exactly 16 hold none, and the tag is still checked.
  const std::size_t length = sealed.size() - kTag;
  std::string plain(length, '\0');
  int out = 0;
  int tail = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  auto* tag = const_cast<unsigned char*>(in + length);  // the library's signature, not a write
  // The order matters: the cipher is chosen before the IV length can be set, that length before
  // the key and IV are loaded, and the tag before the final call, which compares it.
  const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
                  EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data()) == 1 &&
                  EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &out, in,
                                    static_cast<int>(length)) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag) == 1 &&
                  EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + out, &tail) == 1;
  if (!ok) {
    // The update has already written unverified plaintext by the time the tag fails, so it is
    // wiped before the string is freed.
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  plain.resize(static_cast<std::size_t>(out + tail));
  return plain;
}

}  // namespace qel::platform
