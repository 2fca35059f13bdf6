/*
 * Seals a text with OpenSSL, giving tests a sealed request for the program to open. The HMAC of
 * the label under the token is the key, and the result is the ciphertext with its tag behind it.
 */
#include "support/page_seal.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "util/hex.h"

namespace qel::test {

std::string SealAsThePageDoes(std::string_view token, std::string_view nonce_hex, std::string_view plain,
                              std::string_view label) {
  unsigned char key[32];
  unsigned int key_len = 0;
  HMAC(EVP_sha256(), token.data(), static_cast<int>(token.size()), reinterpret_cast<const unsigned char*>(label.data()),
       label.size(), key, &key_len);
  const auto iv = util::HexDecode(nonce_hex).value();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // GCM adds no padding, so 5 bytes of plaintext give 5 of ciphertext plus the 16-byte tag: 21.
  std::string out(plain.size() + 16, '\0');
  int n = 0;
  int tail = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
  // The IV length goes in after the cipher is chosen and before the IV itself.
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr);
  EVP_EncryptInit_ex(ctx, nullptr, nullptr, key, iv.data());
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                    reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + plain.size());
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

}  // namespace qel::test
