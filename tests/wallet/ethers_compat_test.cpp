// A key file written by Encrypt must open in another common tool (the npm package ethers).
// Skipped when node or ethers is not installed (see tests/compat/check_ethers.mjs).
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/process.h"
#include "wallet/key_file.h"
#include "wallet/keystore.h"

namespace qel::wallet {
namespace {

std::filesystem::path FindNode() {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(0, colon)) / "node";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  return {};
}

TEST(EthersCompat, EthersDecryptsOurFile) {
  const std::filesystem::path script = std::filesystem::path(QEL_TEST_DATA_DIR) / ".." / "compat" / "check_ethers.mjs";
  const std::filesystem::path node = FindNode();
  if (node.empty()) GTEST_SKIP() << "node is not installed";
  const char* key_hex = "0f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff0";
  test::TempDir dir;
  // The file's real cost (n = 262144) takes ethers' script scrypt several seconds; the format is
  // the same with a small n.
  SetEncryptCostForTesting({4096, 8, 1});
  auto ks = Encrypt(core::PrivateKeyFromHex(key_hex).value(), util::SecretBytes::FromString("pässword with ünïcode"));
  SetEncryptCostForTesting(kStandardScrypt);
  ASSERT_TRUE(ks.has_value());
  ASSERT_TRUE(Save(dir / "ours.json", *ks).has_value());

  auto r = test::Run({node.string(), script.string(), (dir / "ours.json").string(), "pässword with ünïcode", key_hex});
  if (r.status == 77) GTEST_SKIP() << "ethers is not installed (set QEL_ETHERS_DIR)";
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  auto wrong = test::Run({node.string(), script.string(), (dir / "ours.json").string(), "password", key_hex});
  EXPECT_EQ(wrong.status, 1) << wrong.out << wrong.err;
}

}  // namespace
}  // namespace qel::wallet
