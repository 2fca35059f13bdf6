/*
 * Converts between a private key and the version 3 keystore record, and between that record and
 * JSON. Encrypting derives 32 bytes with scrypt: the first 16 are the AES key and the next 16 go
 * into a Keccak-256 MAC over the ciphertext. Decrypt derives the same bytes from the stored
 * parameters and compares the MAC before it decrypts. KeystoreFromJSON checks only JSON types; the
 * meaning of the fields is left to Decrypt and its helpers.
 */
#include "wallet/keystore.h"

#include <sodium.h>

#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "core/keccak.h"
#include "util/hex.h"
#include "util/quote.h"
#include "wallet/aes_ctr.h"

namespace qel::wallet {
namespace {

// Guards g_encrypt_cost. EncryptCost returns a copy, so the slow derivation runs without the lock.
std::mutex g_cost_mu;
ScryptParams g_encrypt_cost = kStandardScrypt;

ScryptParams EncryptCost() {
  std::lock_guard lock(g_cost_mu);
  return g_encrypt_cost;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Field readers for KeystoreFromJSON: null and absence leave the target as it is.
util::Status ReadString(const util::Json& obj, std::string_view key, std::string& out) {
  const util::Json* v = util::FindKey(obj, key);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_string()) return util::fail(fmt::format("key \"{}\" must hold a string", key));
  out = v->get<std::string>();
  return {};
}

// Has three outcomes: an error for a wrong type, a null pointer for an absent or null member, or
// the object. Callers must test both the result and the pointer, which points into obj and lives
// no longer than it.
util::Result<const util::Json*> ReadObject(const util::Json& obj, std::string_view key) {
  const util::Json* v = util::FindKey(obj, key);
  if (v == nullptr || v->is_null()) return nullptr;
  if (!v->is_object()) return util::fail(fmt::format("key \"{}\" must hold an object", key));
  return v;
}

util::Status ReadInt(const util::Json& obj, std::string_view key, std::int64_t& out) {
  const util::Json* v = util::FindKey(obj, key);
  if (v == nullptr || v->is_null()) return {};
  // nlohmann's is_number_integer is also true for unsigned values, and a parsed 3 is stored as
  // unsigned. So -1 takes this branch and 3 the next, where values above INT64_MAX are refused.
  // 3.0 is a floating-point value and fails both.
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    out = v->get<std::int64_t>();
    return {};
  }
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    out = static_cast<std::int64_t>(v->get<std::uint64_t>());
    return {};
  }
  return util::fail(fmt::format("key \"{}\" must hold a whole number", key));
}

}  // namespace

void to_json(util::Json& out, const Keystore& ks) {
  // kdfparams is a free map; its keys are written in sorted order.
  util::Json kdf = util::Json::object();
  // Parameters that are not an object, as when the file had none, are written as {}.
  if (ks.Crypto.KDFParams.is_object()) {
    std::vector<std::string> keys;
    for (auto it = ks.Crypto.KDFParams.begin(); it != ks.Crypto.KDFParams.end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    for (const auto& k : keys) kdf[k] = ks.Crypto.KDFParams.at(k);
  }
  out = util::Json::object();
  out["address"] = ks.Address;
  out["crypto"] = util::Json::object();
  // ordered_json keeps members in insertion order, so these assignments set the layout of the
  // file. It stores them in a vector, so adding a member to out may move the others and leave c
  // dangling; crypto must be complete before id is added.
  util::Json& c = out["crypto"];
  c["cipher"] = ks.Crypto.Cipher;
  c["ciphertext"] = ks.Crypto.CipherText;
  c["cipherparams"] = util::Json::object({{"iv", ks.Crypto.CipherParams.IV}});
  c["kdf"] = ks.Crypto.KDF;
  c["kdfparams"] = std::move(kdf);
  c["mac"] = ks.Crypto.MAC;
  out["id"] = ks.ID;
  out["version"] = ks.Version;
  if (!ks.CreatedBy.empty()) out["created_by"] = ks.CreatedBy;
}

std::string EncodeKeystore(const Keystore& ks) {
  util::Json j;
  to_json(j, ks);
  return util::DumpJSON(j, {.indent = 2});
}

util::Result<Keystore> KeystoreFromJSON(const util::Json& json) {
  Keystore ks;
  // A JSON null gives a default record rather than an error, as does an object with none of the
  // known members.
  if (json.is_null()) return ks;
  if (!json.is_object()) return util::fail("the file does not hold a JSON object");
  if (auto ok = ReadString(json, "address", ks.Address); !ok) return util::fail(ok.error());
  auto crypto = ReadObject(json, "crypto");
  if (!crypto) return util::fail(crypto.error());
  if (const util::Json* c = *crypto) {
    for (auto [key, field] : {std::pair{"cipher", &ks.Crypto.Cipher}, std::pair{"ciphertext", &ks.Crypto.CipherText},
                              std::pair{"kdf", &ks.Crypto.KDF}, std::pair{"mac", &ks.Crypto.MAC}}) {
      if (auto ok = ReadString(*c, key, *field); !ok) return util::fail(ok.error());
    }
    auto params = ReadObject(*c, "cipherparams");
    if (!params) return util::fail(params.error());
    if (*params != nullptr) {
      if (auto ok = ReadString(**params, "iv", ks.Crypto.CipherParams.IV); !ok) return util::fail(ok.error());
    }
    auto kdfparams = ReadObject(*c, "kdfparams");
    if (!kdfparams) return util::fail(kdfparams.error());
    // Copied whole, so parameters this code does not know survive a read followed by
    // EncodeKeystore.
    if (*kdfparams != nullptr) ks.Crypto.KDFParams = **kdfparams;
  }
  if (auto ok = ReadString(json, "id", ks.ID); !ok) return util::fail(ok.error());
  if (auto ok = ReadInt(json, "version", ks.Version); !ok) return util::fail(ok.error());
  if (auto ok = ReadString(json, "created_by", ks.CreatedBy); !ok) return util::fail(ok.error());
  return ks;
}

// A failed MAC cannot tell the two causes apart, so the text names both. Load recognises the error
// by its kind, not its text, when it decides whether to ask again.
util::Error ErrWrongPassphrase() {
  return util::Error("wrong passphrase, or the keystore file has been altered",
                     util::ErrorKind::KeystoreWrongPassphrase);
}

// Reads a numeric scrypt parameter, with def only when the name is absent; a null or a string is
// an error, unlike in the field readers above.
util::Result<std::int64_t> kdfInt(const util::Json& kdfparams, std::string_view name, std::int64_t def) {
  const util::Json* v = util::FindKey(kdfparams, name);
  if (v == nullptr) return def;
  constexpr double kMax = 1073741824.0;  // 2^30
  if (v->is_number()) {
    // Integers beyond double's exact range are far above 2^30 anyway.
    const double d = v->get<double>();
    // The range is tested before the cast because converting a double that does not fit the
    // integer type is undefined. Fractions are cut: 8.9 gives 8, while 0.5 is below 1 and is
    // refused.
    if (d >= 1 && d <= kMax) return static_cast<std::int64_t>(std::trunc(d));
  }
  return util::fail(fmt::format("keystore: bad kdfparams.{}", name));
}

std::string uuidV4() {
  std::array<std::uint8_t, 16> b{};
  randombytes_buf(b.data(), b.size());
  // Sets the version nibble to 4 and, on the next line, the top two bits of byte 8 to binary 10,
  // as a random UUID requires. For example, 0xab becomes 0x4b here and 0xff becomes 0xbf there.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  const std::string h = util::HexEncode(b);
  return fmt::format("{}-{}-{}-{}-{}", h.substr(0, 8), h.substr(8, 4), h.substr(12, 4), h.substr(16, 4), h.substr(20));
}

// Affects Encrypt calls that read the cost after this returns; EncryptWithCost uses the cost it is
// given.
void SetEncryptCostForTesting(const ScryptParams& cost) {
  std::lock_guard lock(g_cost_mu);
  g_encrypt_cost = cost;
}

util::Result<Keystore> Encrypt(const core::PrivateKey& key, const util::SecretBytes& passphrase) {
  return EncryptWithCost(key, passphrase, EncryptCost());
}

util::Result<Keystore> EncryptWithCost(const core::PrivateKey& key, const util::SecretBytes& passphrase,
                                       const ScryptParams& cost) {
  if (key.IsNull()) return util::fail("keystore: there is no key to encrypt");
  // Must come before the random bytes are drawn here and in uuidV4. Repeated calls are harmless:
  // libsodium returns 1 when it is already set up.
  if (sodium_init() < 0) return util::fail("keystore: the crypto library could not be initialised");
  std::array<std::uint8_t, 32> salt{};
  std::array<std::uint8_t, 16> iv{};
  // Salt and iv are fresh on each call, so the same key and passphrase give a different file each
  // time. In counter mode, repeating both key and iv would repeat the key stream.
  randombytes_buf(salt.data(), salt.size());
  randombytes_buf(iv.data(), iv.size());

  auto dk = DeriveKey(passphrase, salt, cost);
  if (!dk) return util::fail(dk.error());
  auto ct = AES128CTR(dk->span().first(16), iv, key.Bytes());
  if (!ct) return util::fail(ct.error());
  // The MAC covers the ciphertext, not the key, which lets Decrypt check a passphrase without
  // decrypting anything.
  const core::Hash32 mac = core::Keccak256({dk->span().subspan(16, 16), ct->span()});
  dk->wipe();

  Keystore ks;
  // Drops the "0x" prefix, which AddressOf in key_file.cpp puts back.
  ks.Address = key.EthAddress().String().substr(2);
  ks.Crypto.Cipher = "aes-128-ctr";
  ks.Crypto.CipherText = util::HexEncode(ct->span());
  ks.Crypto.CipherParams.IV = util::HexEncode(iv);
  ks.Crypto.KDF = "scrypt";
  // Decrypt needs these values to repeat the derivation, so they must describe the cost and salt
  // actually used above.
  ks.Crypto.KDFParams = util::Json::object({{"dklen", 32},
                                            {"n", cost.n},
                                            {"p", cost.p},
                                            {"r", cost.r},
                                            {"salt", util::HexEncode(salt)}});
  ks.Crypto.MAC = util::HexEncode(mac);
  ks.ID = uuidV4();
  ks.Version = 3;
  ks.CreatedBy = "qel-wallet";
  return ks;
}

// Both PrepareToUnlock and Decrypt take the cost from here, so the memory made ready matches what
// the unlock uses. An absent n counts as 262144, which is 2^18.
util::Result<ScryptParams> ScryptCostOf(const Keystore& ks) {
  ScryptParams cost;
  for (auto [name, def, out] : {std::tuple{"n", std::int64_t{262144}, &cost.n}, std::tuple{"r", std::int64_t{8}, &cost.r},
                                std::tuple{"p", std::int64_t{1}, &cost.p}}) {
    auto v = kdfInt(ks.Crypto.KDFParams, name, def);
    if (!v) return util::fail(v.error());
    *out = static_cast<std::uint64_t>(*v);
  }
  return cost;
}

util::Result<core::PrivateKey> Decrypt(const Keystore& ks, const util::SecretBytes& passphrase) {
  const cryptoJSON& c = ks.Crypto;
  // Everything that can be checked without the passphrase comes before DeriveKey, so a malformed
  // file fails without paying for scrypt and is not reported as a wrong passphrase.
  if (ks.Version != 3) return util::fail(fmt::format("keystore: unsupported version {}", ks.Version));
  if (!EqualFoldASCII(c.KDF, "scrypt")) {
    return util::fail(fmt::format(
        "keystore: unsupported kdf {} (only scrypt is supported; re-export the key as scrypt)", util::Quoted(c.KDF)));
  }
  if (!EqualFoldASCII(c.Cipher, "aes-128-ctr")) {
    return util::fail(fmt::format("keystore: unsupported cipher {}", util::Quoted(c.Cipher)));
  }
  std::vector<std::uint8_t> salt;
  if (const util::Json* s = util::FindKey(c.KDFParams, "salt"); s != nullptr && s->is_string()) {
    // Bad hex becomes an empty vector, so a missing, non-string, undecodable or empty salt all end
    // in the one error below.
    salt = util::HexDecode(s->get_ref<const std::string&>()).value_or(std::vector<std::uint8_t>{});
  }
  if (salt.empty()) return util::fail("keystore: bad kdfparams.salt");
  const auto cost = ScryptCostOf(ks);
  if (!cost) return util::fail(cost.error());
  const auto dklen = kdfInt(c.KDFParams, "dklen", 32);
  if (!dklen) return util::fail(dklen.error());
  if (*dklen < 32) return util::fail("keystore: dklen must be at least 32");
  const auto iv = util::HexDecode(c.CipherParams.IV);
  if (!iv || iv->size() != 16) return util::fail("keystore: bad cipherparams.iv");
  const auto ct = util::HexDecode(c.CipherText);
  if (!ct || ct->empty()) return util::fail("keystore: bad ciphertext");
  const auto mac = util::HexDecode(c.MAC);
  if (!mac) return util::fail("keystore: bad mac");

  // Only the first 32 bytes of the derived key are used, whatever dklen says; scrypt's
  // output is a prefix-stable stream, so deriving 32 bytes gives exactly those.
  auto dk = DeriveKey(passphrase, salt, *cost);
  if (!dk) return util::fail(dk.error());
  const core::Hash32 check = core::Keccak256({dk->span().subspan(16, 16), std::span<const std::uint8_t>(*ct)});
  // The size is compared first because sodium_memcmp reads check.size() bytes from both buffers. A
  // MAC of another length is therefore reported as a wrong passphrase. The comparison takes the
  // same time wherever the bytes differ.
  if (mac->size() != check.size() || sodium_memcmp(mac->data(), check.data(), check.size()) != 0) {
    return util::fail(ErrWrongPassphrase());
  }
  // Reached only with a matching MAC. Counter mode detects nothing itself: a wrong key would
  // simply produce 32 other bytes that look like a key.
  auto plain = AES128CTR(dk->span().first(16), *iv, *ct);
  dk->wipe();
  if (!plain) return util::fail(plain.error());
  // Counter mode keeps the length, so this refuses a ciphertext that is not 32 bytes long even
  // though its MAC matched.
  if (plain->size() != 32) return util::fail("keystore: decrypted key is not 32 bytes");
  return core::PrivateKeyFromBytes(plain->span());
}

}  // namespace qel::wallet
