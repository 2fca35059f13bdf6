/*
 * Pins the parameter sets that network names select, the error text for names that match none, and
 * the independence of returned values. Expected numbers are written out literally, so a change to
 * a network's constants has to be repeated here on purpose.
 */
#include "core/params.h"

#include <gtest/gtest.h>

namespace qel::core {
namespace {

TEST(ParamsFor, KnowsThreeNetworks) {
  auto main = ParamsFor("mainnet");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->ChainTag, "QEL-mainnet-1");
  EXPECT_EQ(main->MinFee, 1000u);
  EXPECT_EQ(main->Maturity, 60u);
  EXPECT_EQ(main->InitialReward, 5000000000u);
  EXPECT_EQ(main->GenesisTime, 1794268800u);
  EXPECT_EQ(main->RPCPort, 18181);
  auto test = ParamsFor("testnet");
  ASSERT_TRUE(test);
  EXPECT_EQ(test->ChainTag, "QEL-testnet-1");
  EXPECT_EQ(test->RPCPort, 28181);
  EXPECT_EQ(test->MinDifficulty, 1000u);
  auto dev = ParamsFor("devnet");
  ASSERT_TRUE(dev);
  EXPECT_EQ(dev->TargetSpacing, 5u);
  EXPECT_EQ(dev->Maturity, 5u);
  EXPECT_EQ(dev->AuxSeedMaxLife, 200u);
  EXPECT_EQ(dev->GenesisMsg, "QEL devnet genesis");
}

TEST(ParamsFor, LookupIsExact) {
  struct Case { std::string name, message; };
  // Neither case nor blanks are normalised, and the message quotes the name as given, with an
  // inner quote escaped by a backslash.
  const Case cases[] = {
      {"", R"(unknown network "" (mainnet, testnet, devnet))"},
      {" mainnet", R"(unknown network " mainnet" (mainnet, testnet, devnet))"},
      {"Mainnet", R"(unknown network "Mainnet" (mainnet, testnet, devnet))"},
      {"a\"b", R"(unknown network "a\"b" (mainnet, testnet, devnet))"},
  };
  for (const auto& c : cases) {
    auto got = ParamsFor(c.name);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.message);
  }
}

TEST(ParamsFor, ReturnsACopy) {
  // Edits one result, then looks the name up afresh: a shared table entry would show the fee of 1
  // and the changed tag.
  auto p = ParamsFor("mainnet").value();
  p.MinFee = 1;
  p.ChainTag = "changed";
  EXPECT_EQ(ParamsFor("mainnet")->MinFee, 1000u);
  EXPECT_EQ(ParamsFor("mainnet")->ChainTag, "QEL-mainnet-1");
}

}  // namespace
}  // namespace qel::core
