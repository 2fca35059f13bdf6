// Shared by the tests of sending, wallet management and the scan job: the bridge fixture plus a
// running test node the App points at, cheap key stretching, wallet files of fixed keys, and
// calls whose params and replies are JSON values.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bridge_fixture.h"
#include "core/private_key.h"
#include "testnode/testnode.h"
#include "util/json.h"
#include "wallet/keystore.h"
#include "wallet/scrypt.h"
#include "winwallet/config.h"
#include "winwallet/wallet_files.h"

namespace qel::bridge::test {

inline core::PrivateKey Key(char digit) { return *core::PrivateKeyFromHex(std::string(63, '0') + digit); }
inline std::string Addr(char digit) { return Key(digit).EthAddress().String(); }
inline constexpr std::uint64_t kCoin = 100000000;
inline constexpr const char* kPass = "correct horse battery";

// A passphrase as the page sends it: one number per byte.
inline util::Json Bytes(std::string_view text) {
  util::Json out = util::Json::array();
  for (unsigned char c : text) out.push_back(static_cast<int>(c));
  return out;
}

class NodeBridgeTest : public qel::test::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    wallet::SetEncryptCostForTesting({1024, 8, 1});
    node = std::make_unique<testnode::TestNode>();
    ASSERT_TRUE(node->Start());
    makeApp({.node = node->RPCURL()});
  }
  void TearDown() override {
    app.reset();  // ends a running scan job before the node goes
    node->Stop();
    wallet::SetEncryptCostForTesting(wallet::kStandardScrypt);
  }

  // Writes an encrypted wallet file for the key under the passphrase; returns its path.
  std::string makeWallet(char digit, const std::string& name = "wallet.json", std::string_view pass = kPass) {
    const auto path = home.path() / name;
    EXPECT_TRUE(winwallet::CreateWallet(path, Key(digit), util::SecretBytes::FromString(pass)).has_value());
    return path.string();
  }

  // The whole reply as JSON ({"ok", "result"?, "error"?}).
  util::Json call(std::string_view method, const util::Json& params = nullptr) {
    const ApiReply reply = BridgeTest::call(method, params.is_null() ? std::string() : params.dump());
    util::Json out = util::Json::object();
    out["ok"] = reply.ok;
    if (reply.result) out["result"] = *reply.result;
    if (!reply.error.empty()) out["error"] = reply.error;
    return out;
  }
  // The result of a call that must succeed (null when it has none).
  util::Json ok(std::string_view method, const util::Json& params = nullptr) {
    util::Json r = call(method, params);
    EXPECT_TRUE(r["ok"].get<bool>()) << method << ": " << r.dump();
    return r.contains("result") ? r["result"] : util::Json();
  }
  // The error of a call that must fail.
  std::string error(std::string_view method, const util::Json& params = nullptr) {
    util::Json r = call(method, params);
    EXPECT_FALSE(r["ok"].get<bool>()) << method << ": " << r.dump();
    return r.value("error", "");
  }

  std::unique_ptr<testnode::TestNode> node;
};

}  // namespace qel::bridge::test
