// AES-128-CTR on Windows' CNG: bcrypt has AES in ECB mode but no counter mode, so the counter
// blocks are enciphered here and the key stream is applied to the input.
#include "wallet/aes_ctr.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstring>

#include "platform/win/bcrypt_handles.h"
#include "util/secret.h"

namespace qel::wallet {
namespace {

using Algorithm = platform::win::BcryptAlgorithm;
using Key = platform::win::BcryptKey;

// The cast to an unsigned value makes a failing status print as exactly eight hex digits, which
// with the closing null fill the nine bytes of hex.
util::Error CngError(const char* what, NTSTATUS status) {
  return util::Error(std::string("aes: ") + what + ": status 0x" + [status] {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(status));
    return std::string(hex);
  }());
}

// The counter block as a 128-bit big-endian number, plus one.
void Increment(std::uint8_t* counter) {
  // The carry goes on to the next byte to the left only when a byte wraps to 0: an ending of 00 ff
  // becomes 01 00, and sixteen ff bytes become all zero.
  for (int i = 15; i >= 0; --i) {
    if (++counter[i] != 0) break;
  }
}

}  // namespace

// Counter mode XORs the input with enciphered counter values, so the same call both encrypts and
// decrypts. Nothing here authenticates the data: a wrong key gives wrong bytes, not an error.
util::Result<util::SecretBytes> AES128CTR(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                          std::span<const std::uint8_t> input) {
  if (key.size() != 16 || iv.size() != 16) return util::fail("aes: key and iv must be 16 bytes");
  if (input.size() > 0x7fffffffu) return util::fail("aes: input too large");
  Algorithm alg;
  NTSTATUS status = ::BCryptOpenAlgorithmProvider(&alg.h, BCRYPT_AES_ALGORITHM, nullptr, 0);
  if (!BCRYPT_SUCCESS(status)) return util::fail(CngError("cannot open AES", status));
  static wchar_t kEcb[] = BCRYPT_CHAIN_MODE_ECB;
  status = ::BCryptSetProperty(alg.h, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(kEcb), sizeof kEcb, 0);
  if (!BCRYPT_SUCCESS(status)) return util::fail(CngError("cannot set up the cipher", status));
  // Declared after alg, so the key is destroyed before its provider is closed, on early returns
  // too.
  Key k;
  status = ::BCryptGenerateSymmetricKey(alg.h, &k.h, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                        static_cast<ULONG>(key.size()), 0);
  if (!BCRYPT_SUCCESS(status)) return util::fail(CngError("cannot set the key", status));

  util::SecretBytes out(input.size());
  util::SecretBytes counter(std::span<const std::uint8_t>(iv.data(), iv.size()));
  util::SecretBytes stream(16);
  for (std::size_t done = 0; done < input.size(); done += 16) {
    ULONG written = 0;
    status = ::BCryptEncrypt(k.h, counter.data(), 16, nullptr, nullptr, 0, stream.data(), 16, &written, 0);
    if (!BCRYPT_SUCCESS(status) || written != 16) return util::fail(CngError("cannot run the cipher", status));
    // The last block may be partial: for 20 input bytes the second round has done = 16 and uses
    // only 4 bytes of the key stream, so no padding is needed.
    const std::size_t n = std::min<std::size_t>(16, input.size() - done);
    for (std::size_t i = 0; i < n; ++i) out.data()[done + i] = input[done + i] ^ stream.data()[i];
    Increment(counter.data());
  }
  return out;
}

}  // namespace qel::wallet
