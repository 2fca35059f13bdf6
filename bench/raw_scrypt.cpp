// The raw libsodium scrypt call at the standard key-file cost (n = 2^18, r = 8, p = 1, 32 bytes),
// as a process of its own: what a whole-process unlock is compared with on Windows, where the
// scrypt benchmark's way of starting itself again (/proc/self/exe) does not exist.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>

int main() {
  if (sodium_init() < 0) return 1;
  std::array<std::uint8_t, 32> salt{}, out{};
  randombytes_buf(salt.data(), salt.size());
  const std::string pass = "benchmark passphrase";
  return crypto_pwhash_scryptsalsa208sha256_ll(reinterpret_cast<const std::uint8_t*>(pass.data()), pass.size(),
                                               salt.data(), salt.size(), 262144, 8, 1, out.data(), out.size()) == 0
             ? 0
             : 1;
}
