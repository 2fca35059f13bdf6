// scrypt on the wallet's own table against libsodium's scrypt: any passphrase, salt, output
// length and small cost give the same bytes. The first four input bytes choose the cost (n up to
// 2^10, r up to 8, p up to 3) and output length; the rest splits into passphrase and salt.
#include <sodium.h>

#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "wallet/scrypt.h"

namespace {

qel::fuzz::Seeds MakeSeeds() {
  return {std::string("\x03\x00\x00\x1f", 4) + "\x08password" + "NaCl",
          std::string("\x09\x07\x02\x40", 4) + "\x00" + "salt only", std::string(4, '\xff'), ""};
}

}  // namespace

QEL_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel;
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
  if (size < 5) return 0;
  const wallet::ScryptParams params{std::uint64_t{1} << (1 + data[0] % 10), 1u + data[1] % 8u, 1u + data[2] % 3u};
  const std::size_t out_len = 1 + data[3] % 96;
  const std::size_t pass_len = std::min<std::size_t>(data[4], size - 5);
  const std::span<const std::uint8_t> pass(data + 5, pass_len);
  const std::span<const std::uint8_t> salt(data + 5 + pass_len, size - 5 - pass_len);

  std::vector<std::uint8_t> ours(out_len), theirs(out_len);
  fuzz::Check(wallet::Scrypt(pass, salt, params, ours).has_value(), "Scrypt accepts small costs");
  fuzz::Check(crypto_pwhash_scryptsalsa208sha256_ll(pass.data(), pass.size(), salt.data(), salt.size(), params.n,
                                                    static_cast<std::uint32_t>(params.r),
                                                    static_cast<std::uint32_t>(params.p), theirs.data(),
                                                    theirs.size()) == 0,
              "libsodium accepts small costs");
  fuzz::Check(ours == theirs, "Scrypt equals libsodium's scrypt");
  return 0;
}
