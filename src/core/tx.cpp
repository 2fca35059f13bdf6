#include "core/tx.h"

#include <secp256k1_recovery.h>

#include <cstring>

#include "core/secp.h"
#include "util/hex.h"

namespace qel::core {
namespace {

void PutLE(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t GetLE(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Bytes 0..63: From, To, Amount, Fee, Nonce.
void EncodeBody(const Tx& tx, std::uint8_t* out) {
  std::memcpy(out, tx.From.bytes.data(), 20);
  std::memcpy(out + 20, tx.To.bytes.data(), 20);
  PutLE(out + 40, tx.Amount);
  PutLE(out + 48, tx.Fee);
  PutLE(out + 56, tx.Nonce);
}

// Reads fixed-size fields from the front of a byte string.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : rest_(bytes) {}
  bool Take(std::span<std::uint8_t> out) {
    if (rest_.size() < out.size()) return false;
    std::memcpy(out.data(), rest_.data(), out.size());
    rest_ = rest_.subspan(out.size());
    return true;
  }
  bool TakeU64(std::uint64_t& v) {
    std::uint8_t b[8];
    if (!Take(b)) return false;
    v = GetLE(b);
    return true;
  }

 private:
  std::span<const std::uint8_t> rest_;
};

}  // namespace

std::array<std::uint8_t, kTxSize> Tx::Encode() const {
  std::array<std::uint8_t, kTxSize> out{};
  EncodeBody(*this, out.data());
  std::memcpy(out.data() + 64, Sig.data(), Sig.size());
  return out;
}

Hash32 Tx::SigHash(const Params& params) const {
  static constexpr std::string_view kDomain = "QEL/tx/";
  static constexpr std::uint8_t kZero = 0;
  std::uint8_t body[64];
  EncodeBody(*this, body);
  auto bytes = [](std::string_view s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  return Keccak256({bytes(kDomain), bytes(params.ChainTag), std::span<const std::uint8_t>(&kZero, 1),
                    std::span<const std::uint8_t>(body, 64)});
}

Hash32 Tx::ID() const {
  auto enc = Encode();
  return Keccak256(enc);
}

std::string Tx::IDHex() const { return util::HexEncode(ID()); }

void Tx::Sign(const Params& params, const PrivateKey& key) {
  const Hash32 h = SigHash(params);
  secp256k1_ecdsa_recoverable_signature sig;
  // The default nonce function is RFC 6979 with HMAC-SHA256; libsecp256k1 returns low s and
  // adjusts the recovery id to match.
  if (key.IsNull() ||
      !secp256k1_ecdsa_sign_recoverable(SecpContext(), &sig, h.data(), key.Bytes().data(), nullptr, nullptr)) {
    Sig.fill(0);  // an invalid key cannot sign; a zero signature never verifies
    return;
  }
  int recid = 0;
  secp256k1_ecdsa_recoverable_signature_serialize_compact(SecpContext(), Sig.data() + 1, &recid, &sig);
  Sig[0] = static_cast<std::uint8_t>(27 + 4 + recid);
}

bool Tx::VerifySig(const Params& params) const { return SignerMatches(SigHash(params), Sig, From); }

bool SignerMatches(const Hash32& hash, std::span<const std::uint8_t> sig65, const Address& address) {
  if (sig65.size() != 65 || sig65[0] < 27 || sig65[0] > 34) return false;
  const int recid = (sig65[0] - 27) & 3;  // bit 2 only marks a compressed key
  secp256k1_ecdsa_recoverable_signature sig;
  // Parsing refuses r or s not below n; recovery refuses zero, an x beyond p and infinity.
  // A high s is accepted, as recovery does not normalise it.
  if (!secp256k1_ecdsa_recoverable_signature_parse_compact(SecpContext(), &sig, sig65.data() + 1, recid)) {
    return false;
  }
  secp256k1_pubkey pub;
  if (!secp256k1_ecdsa_recover(SecpContext(), &pub, &sig, hash.data())) return false;
  return ethAddr(pub) == address;
}

util::Result<Tx> DecodeTx(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kTxSize) return util::fail("wrong transaction size");
  Tx tx;
  Cursor c(bytes);
  if (!c.Take(tx.From.bytes) || !c.Take(tx.To.bytes) || !c.TakeU64(tx.Amount) || !c.TakeU64(tx.Fee) ||
      !c.TakeU64(tx.Nonce) || !c.Take(tx.Sig)) {
    return util::fail("truncated data");
  }
  return tx;
}

}  // namespace qel::core
