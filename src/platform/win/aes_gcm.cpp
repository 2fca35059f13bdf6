// AES-256-GCM on Windows' CNG (bcrypt), which has the mode itself: the tag is checked by the
// decryption call, which fails when it does not match.
#include "platform/aes_gcm.h"

#include <windows.h>

#include <bcrypt.h>

#include <limits>

#include "platform/win/bcrypt_handles.h"

namespace qel::platform {
namespace {

using Algorithm = platform::win::BcryptAlgorithm;
using Key = platform::win::BcryptKey;

void wipe(std::string& text) { ::SecureZeroMemory(text.data(), text.size()); }

}  // namespace

std::optional<std::string> OpenAes256Gcm(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                         std::string_view sealed) {
  constexpr std::size_t kTag = 16;
  if (key.size() != 32 || iv.size() != 12 || sealed.size() < kTag ||
      sealed.size() > std::numeric_limits<ULONG>::max()) {
    return std::nullopt;
  }
  Algorithm alg;
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&alg.h, BCRYPT_AES_ALGORITHM, nullptr, 0))) return std::nullopt;
  static wchar_t kGcm[] = BCRYPT_CHAIN_MODE_GCM;
  if (!BCRYPT_SUCCESS(::BCryptSetProperty(alg.h, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(kGcm), sizeof kGcm, 0))) {
    return std::nullopt;
  }
  Key k;
  if (!BCRYPT_SUCCESS(::BCryptGenerateSymmetricKey(alg.h, &k.h, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                                   static_cast<ULONG>(key.size()), 0))) {
    return std::nullopt;
  }
  const std::size_t length = sealed.size() - kTag;
  auto* in = reinterpret_cast<PUCHAR>(const_cast<char*>(sealed.data()));  // only read by the call
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = const_cast<PUCHAR>(iv.data());
  info.cbNonce = static_cast<ULONG>(iv.size());
  info.pbTag = in + length;
  info.cbTag = static_cast<ULONG>(kTag);
  std::string plain(length, '\0');
  ULONG written = 0;
  // A zero-length buffer is passed as a valid pointer too: CNG refuses a null one with GCM.
  static UCHAR empty = 0;
  const NTSTATUS status =
      ::BCryptDecrypt(k.h, length != 0 ? in : &empty, static_cast<ULONG>(length), &info, nullptr, 0,
                      length != 0 ? reinterpret_cast<PUCHAR>(plain.data()) : &empty, static_cast<ULONG>(length),
                      &written, 0);
  if (!BCRYPT_SUCCESS(status) || written != length) {
    wipe(plain);
    return std::nullopt;
  }
  return plain;
}

}  // namespace qel::platform
