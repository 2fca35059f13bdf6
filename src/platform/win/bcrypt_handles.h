// CNG (bcrypt) handles that close themselves, for the ciphers built on it.
#pragma once

#include <windows.h>

#include <bcrypt.h>

namespace qel::platform::win {

struct BcryptAlgorithm {
  BCRYPT_ALG_HANDLE h = nullptr;
  BcryptAlgorithm() = default;
  BcryptAlgorithm(const BcryptAlgorithm&) = delete;
  BcryptAlgorithm& operator=(const BcryptAlgorithm&) = delete;
  ~BcryptAlgorithm() {
    if (h != nullptr) ::BCryptCloseAlgorithmProvider(h, 0);
  }
};

struct BcryptKey {
  BCRYPT_KEY_HANDLE h = nullptr;
  BcryptKey() = default;
  BcryptKey(const BcryptKey&) = delete;
  BcryptKey& operator=(const BcryptKey&) = delete;
  ~BcryptKey() {
    if (h != nullptr) ::BCryptDestroyKey(h);
  }
};

}  // namespace qel::platform::win
