// The encrypted key file record (Web3 Secret Storage v3 layout, scrypt + AES-128-CTR) and the
// encryption and decryption of one private key under a passphrase.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/private_key.h"
#include "util/error.h"
#include "util/json.h"
#include "util/secret.h"
#include "wallet/scrypt.h"

namespace qel::wallet {

struct cipherParams {
  std::string IV;
};

struct cryptoJSON {
  std::string Cipher;
  std::string CipherText;
  cipherParams CipherParams;
  std::string KDF;
  util::Json KDFParams = util::Json::object();  // any JSON values, read with kdfInt
  std::string MAC;
};

struct Keystore {
  std::string Address;  // 40 hex digits, no "0x"
  cryptoJSON Crypto;
  std::string ID;
  std::int64_t Version = 0;
  std::string CreatedBy;  // left out of the file when empty
};

// The record's JSON, keys in file order ("kdfparams" keys sorted, "created_by" only when set).
void to_json(util::Json& out, const Keystore& ks);
// The file's bytes: two-space indent, no newline after the closing brace.
std::string EncodeKeystore(const Keystore& ks);

// Reads a record from JSON. Keys match without regard to letter case (an exact match first);
// unknown keys are ignored; null counts as absent; a value of the wrong type fails with a
// sentence naming the key.
util::Result<Keystore> KeystoreFromJSON(const util::Json& json);

// "wrong passphrase, or the keystore file has been altered", kind KeystoreWrongPassphrase.
util::Error ErrWrongPassphrase();

// Encrypts the key under the passphrase with the standard cost (n = 262144, r = 8, p = 1).
// The passphrase is used as given and stays the caller's to wipe.
util::Result<Keystore> Encrypt(const core::PrivateKey& key, const util::SecretBytes& passphrase);
// The same with another scrypt cost; for tests and benchmarks that need cheap key files.
util::Result<Keystore> EncryptWithCost(const core::PrivateKey& key, const util::SecretBytes& passphrase,
                                       const ScryptParams& cost);
// Test seam: makes Encrypt use this cost until reset with kStandardScrypt, so that tests of
// the operations above Encrypt do not spend 256 MiB and most of a second per file.
void SetEncryptCostForTesting(const ScryptParams& cost);

// The record's scrypt cost: "n", "r" and "p" of its kdfparams by the kdfInt rule, with the
// standard cost's values where they are absent. Not checked against the wallet's limits.
util::Result<ScryptParams> ScryptCostOf(const Keystore& ks);

// Checks the record in a fixed order, derives the key and checks the mac; a wrong passphrase
// and an altered file both give ErrWrongPassphrase(). Derived key and plaintext are wiped on
// every path.
util::Result<core::PrivateKey> Decrypt(const Keystore& ks, const util::SecretBytes& passphrase);

// A random version-4 UUID in lower case, 8-4-4-4-12 digits.
std::string uuidV4();

// The integer rule of "n", "r", "p" and "dklen": absent gives def; otherwise a JSON number
// from 1 to 2^30 with any fraction dropped, else "keystore: bad kdfparams.<name>".
util::Result<std::int64_t> kdfInt(const util::Json& kdfparams, std::string_view name, std::int64_t def);

}  // namespace qel::wallet
