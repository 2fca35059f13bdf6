/*
 * Runs AES-128 in counter mode through OpenSSL's EVP interface and returns the output in a
 * SecretBytes. Counter mode XORs the input with a key stream, so the same call encrypts and
 * decrypts, and the output is as long as the input. Each OpenSSL failure passes through one helper
 * that turns the library's queued error into a util::Error.
 */
#include "wallet/aes_ctr.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>
#include <string>

namespace qel::wallet {
namespace {

util::Error OpenSSLError(const char* what) {
  // Takes the oldest entry of the thread's error queue; the rest is cleared below so that a later
  // failure cannot report a stale reason.
  const unsigned long code = ERR_get_error();
  char reason[256] = "unknown error";
  if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
  ERR_clear_error();
  return util::Error(std::string("aes: ") + what + ": " + reason);
}

}  // namespace

util::Result<util::SecretBytes> AES128CTR(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                          std::span<const std::uint8_t> input) {
  if (key.size() != 16 || iv.size() != 16) return util::fail("aes: key and iv must be 16 bytes");
  // EVP_EncryptUpdate takes its length as an int, so the cast below needs this bound.
  if (input.size() > static_cast<std::size_t>(INT_MAX)) return util::fail("aes: input too large");
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return util::fail(OpenSSLError("cannot make a cipher context"));
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ctr(), nullptr, key.data(), iv.data()) != 1) {
    return util::fail(OpenSSLError("cannot set up the cipher"));
  }
  util::SecretBytes out(input.size());
  int len = 0;
  // Empty input skips the update: len stays 0 and the result is empty.
  if (!input.empty() &&
      EVP_EncryptUpdate(ctx.get(), out.data(), &len, input.data(), static_cast<int>(input.size())) != 1) {
    return util::fail(OpenSSLError("cannot run the cipher"));
  }
  int tail = 0;
  // Counter mode has no padding; this writes nothing but ends the operation cleanly.
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &tail) != 1) {
    return util::fail(OpenSSLError("cannot finish the cipher"));
  }
  return out;
}

}  // namespace qel::wallet
