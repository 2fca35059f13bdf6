// AES-256-GCM opening on this system's cipher library (OpenSSL on Linux, CNG on Windows, where
// this runs under Wine): the published test vectors open, anything altered never does.
#include "platform/aes_gcm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/hex.h"

namespace qel::platform {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view hex) { return util::HexDecode(hex).value(); }

std::string Text(std::string_view hex) {
  const std::vector<std::uint8_t> bytes = Bytes(hex);
  return std::string(bytes.begin(), bytes.end());
}

// Test cases 13 and 14 of the paper that defined GCM (McGrew and Viega): a zero key and IV, no
// plain text and one zero block.
TEST(AesGcm, PublishedVectorsOpen) {
  const std::vector<std::uint8_t> key(32, 0);
  const std::vector<std::uint8_t> iv(12, 0);
  struct Case {
    const char* sealed;
    const char* plain;
  } cases[] = {
      {"530f8afbc74536b9a963b4f1c4cb738b", ""},
      {"cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919", "00000000000000000000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sealed);
    const std::optional<std::string> plain = OpenAes256Gcm(key, iv, Text(c.sealed));
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, Text(c.plain));
  }
}

TEST(AesGcm, AnythingAlteredOrMalformedDoesNotOpen) {
  const std::vector<std::uint8_t> key(32, 0);
  const std::vector<std::uint8_t> iv(12, 0);
  const std::string sealed = Text("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
  std::string flipped_text = sealed;
  flipped_text[0] = static_cast<char>(flipped_text[0] ^ 1);
  std::string flipped_tag = sealed;
  flipped_tag.back() = static_cast<char>(flipped_tag.back() ^ 0x80);
  std::vector<std::uint8_t> other_key = key;
  other_key[31] = 1;
  std::vector<std::uint8_t> other_iv = iv;
  other_iv[0] = 1;
  EXPECT_FALSE(OpenAes256Gcm(key, iv, flipped_text));
  EXPECT_FALSE(OpenAes256Gcm(key, iv, flipped_tag));
  EXPECT_FALSE(OpenAes256Gcm(other_key, iv, sealed));
  EXPECT_FALSE(OpenAes256Gcm(key, other_iv, sealed));
  EXPECT_FALSE(OpenAes256Gcm(key, iv, sealed.substr(0, 15)));  // shorter than a tag
  EXPECT_FALSE(OpenAes256Gcm(std::vector<std::uint8_t>(16, 0), iv, sealed));
  EXPECT_FALSE(OpenAes256Gcm(key, std::vector<std::uint8_t>(16, 0), sealed));
}

}  // namespace
}  // namespace qel::platform
