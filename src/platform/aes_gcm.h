// AES-256-GCM opening, from the system's own cipher library (OpenSSL on Linux, CNG on Windows).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qel::platform {

// The plain text of sealed (cipher text with its 16-byte tag at the end) under a 32-byte key and
// a 12-byte IV, with no additional data; nullopt when it does not open. The caller wipes the
// text it gets.
std::optional<std::string> OpenAes256Gcm(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                         std::string_view sealed);

}  // namespace qel::platform
