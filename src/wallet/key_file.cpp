/*
 * Reads a key file whole, parses it and then takes one of two routes: a plaintext record gives its
 * key or address directly, and an encrypted one goes through KeystoreFromJSON and, for Load,
 * Decrypt. On the plaintext route the copies of the key text made here are overwritten before the
 * result is returned. PrepareToUnlock is meant to run before Load, so that memory for scrypt is
 * being supplied while the user types. Save writes only to a free path.
 */
#include "wallet/key_file.h"

#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "util/files.h"
#include "util/json.h"

namespace qel::wallet {
namespace {

// Overwrites the texts that held a plaintext key: the file's bytes and the parsed string.
void WipeLegacy(std::string& text, util::Json& json) {
  util::Wipe(text.data(), text.size());
  // FindKey returns a const pointer into json, which is mutable here, so the cast is valid.
  // get_ref reaches the string inside the document; get would wipe a copy and leave the original.
  if (util::Json* v = const_cast<util::Json*>(util::FindKey(json, "private_key")); v != nullptr && v->is_string()) {
    auto& s = v->get_ref<std::string&>();
    util::Wipe(s.data(), s.size());
  }
}

// The plaintext key file's record; nullopt when the JSON does not decode as one.
std::optional<std::string> LegacyPrivateKey(const util::Json& json) {
  // An empty string means the JSON decodes but holds no key. The callers treat that like nullopt
  // and go on, which is how an encrypted file passes through here.
  if (json.is_null()) return std::string();
  if (!json.is_object()) return std::nullopt;
  const util::Json* v = util::FindKey(json, "private_key");
  if (v == nullptr || v->is_null()) return std::string();
  if (!v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

}  // namespace

util::Result<LoadedKey> Load(const std::filesystem::path& path, const AskFunc& ask) {
  auto text = util::ReadRegularFile(path, kMaxKeyFileBytes);
  if (!text) return util::fail(text.error());
  auto json = util::ParseJSON(*text);
  if (json) {
    if (auto hex = LegacyPrivateKey(*json); hex && !hex->empty()) {
      auto key = core::PrivateKeyFromHex(*hex);
      // All three copies (decoded string, file text, parsed document) are wiped before key is
      // tested, so hex that is refused does not stay in memory either.
      util::Wipe(hex->data(), hex->size());
      WipeLegacy(*text, *json);
      if (!key) return util::fail(key.error());
      return LoadedKey{std::move(*key), true};
    }
  }
  util::Result<Keystore> ks = json ? KeystoreFromJSON(*json) : util::fail(json.error());
  if (!ks) return util::fail(fmt::format("{} is not a QEL key file: {}", path.string(), ks.error().message()));
  // Version 0 is refused before the user is asked for anything. Another unsupported version, such
  // as 1, does reach the prompt and is then refused by Decrypt.
  if (ks->Version == 0) return util::fail(fmt::format("{} is not a QEL key file", path.string()));

  const std::string prompt = fmt::format("Passphrase for {}: ", path.filename().string());
  for (int attempt = 1;; ++attempt) {
    auto pass = ask(prompt);
    if (!pass) return util::fail(pass.error());
    auto key = Decrypt(*ks, *pass);
    pass->wipe();
    if (key) return LoadedKey{std::move(*key), false};
    // Only a wrong passphrase is worth another try; a bad field would fail the same way with any
    // passphrase. The third wrong one returns its error without the retry line.
    if (!key.error().is(util::ErrorKind::KeystoreWrongPassphrase) || attempt == 3) return util::fail(key.error());
    std::fputs("Wrong passphrase, try again.\n", stderr);
    std::fflush(stderr);
  }
}

void PrepareToUnlock(const std::filesystem::path& path) {
  auto text = util::ReadRegularFile(path, kMaxKeyFileBytes);
  if (!text) return;
  std::optional<ScryptParams> cost;
  if (auto json = util::ParseJSON(*text)) {
    if (auto ks = KeystoreFromJSON(*json); ks && ks->Version == 3) {
      // The cost is copied out here, so nothing below depends on the document once it has been
      // wiped.
      if (auto c = ScryptCostOf(*ks)) cost = *c;
    }
    WipeLegacy(*text, *json);  // a plaintext key file's key is in both
  } else {
    // Text that does not parse may still contain a plaintext key.
    util::Wipe(text->data(), text->size());
  }
  if (cost) PrepareToDerive(*cost);
}

util::Result<KeyFileAddress> AddressOf(const std::filesystem::path& path) {
  auto text = util::ReadRegularFile(path, kMaxKeyFileBytes);
  if (!text) return util::fail(text.error());
  auto json = util::ParseJSON(*text);
  if (json) {
    if (auto ks = KeystoreFromJSON(*json); ks && ks->Version == 3 && !ks->Address.empty()) {
      std::string a = ks->Address;
      // The stored address may come with or without a prefix and in mixed case: "0XAb12" and
      // "ab12" both end as "0xab12".
      if (a.starts_with("0x") || a.starts_with("0X")) a.erase(0, 2);
      for (char& ch : a) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      }
      return KeyFileAddress{"0x" + a, true};
    }
    if (auto hex = LegacyPrivateKey(*json); hex && !hex->empty()) {
      auto key = core::PrivateKeyFromHex(*hex);
      util::Wipe(hex->data(), hex->size());
      WipeLegacy(*text, *json);
      if (!key) return util::fail(key.error());
      return KeyFileAddress{key->EthAddress().String(), false};
    }
  }
  return util::fail(fmt::format("{} is not a QEL key file", path.string()));
}

util::Status Save(const std::filesystem::path& path, const Keystore& ks) {
  // lstat: a dangling link is also something that must not be replaced.
  auto exists = [&] { return util::NameTaken(path); };
  auto refuse = [&] {
    return util::fail(fmt::format("{} already exists -- move it somewhere safe first, it may hold coins", path.string()));
  };
  // Checked before MakeDirs, so a refusal creates no folders.
  if (exists()) return refuse();
  if (auto ok = util::MakeDirs(path.parent_path(), 0700); !ok) return ok;
  // The final rename refuses an existing target too, so a file that appears meanwhile is kept.
  auto ok = util::WriteFileAtomic(path, EncodeKeystore(ks), {.mode = 0600, .no_overwrite = true});
  // A failed write with the path now taken means another file got there first: the temporary file
  // is removed and the usual refusal returned. The outcome of the removal is ignored, since the
  // refusal is what the caller must see. Any other failure keeps its own error.
  if (!ok && exists()) {
    std::error_code ec;
    std::filesystem::remove(util::WithSuffix(path, ".tmp"), ec);
    return refuse();
  }
  return ok;
}

}  // namespace qel::wallet
