// Shared by the send tests: fixed keys, a running test node with a client for it, and plans.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/private_key.h"
#include "testnode/testnode.h"
#include "util/context.h"
#include "winwallet/client.h"
#include "winwallet/config.h"
#include "winwallet/plan.h"

namespace qel::test {

inline core::PrivateKey TestKey(char digit) {
  return *core::PrivateKeyFromHex(std::string(63, '0') + digit);
}
inline std::string TestAddress(char digit) { return TestKey(digit).EthAddress().String(); }

inline constexpr std::uint64_t kCoin = 100000000;

// A test node on 127.0.0.1 and a client for it; the settings ask for mainnet and 0.0001.
class NodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    node = std::make_unique<testnode::TestNode>(options);
    ASSERT_TRUE(node->Start());
    client = winwallet::NewClient(node->RPCURL());
    cfg.Network = "mainnet";
    cfg.Fee = "0.0001";
  }
  void TearDown() override { node->Stop(); }

  util::Result<winwallet::Plan> plan(const winwallet::SendRequest& req, const std::string& from = TestAddress('1')) {
    return winwallet::MakePlan(util::Context::Background(), client.get(), cfg, from, req);
  }
  void fund(char digit, std::uint64_t units) { node->Fund(TestKey(digit).EthAddress(), units); }

  testnode::Options options;
  std::unique_ptr<testnode::TestNode> node;
  std::shared_ptr<winwallet::Client> client;
  winwallet::Config cfg;
};

}  // namespace qel::test
