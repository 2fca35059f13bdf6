// The envelope around every method: dispatch by exact name, the reply's shape, decoding of
// params and passphrases, the internal-error guard, and how the App is made at start.
#include <gtest/gtest.h>

#include <string>

#include "bridge/envelope.h"
#include "bridge/params.h"
#include "bridge_fixture.h"
#include "util/quote.h"
#include "winwallet/amount.h"
#include "winwallet/config.h"

namespace qel::bridge {
namespace {

using test::BridgeTest;

// Page methods are looked up case-sensitively, unlike the member names inside their params:
// "State" fails where "state" works. The refused name is echoed in quoted form. The expected text
// is a raw literal, so the quote, the newline and the byte 0x01 must come back as visible escapes
// rather than as themselves.
TEST_F(BridgeTest, MethodsAreMatchedByExactName) {
  EXPECT_EQ(error("State"), R"(unknown method "State")");
  EXPECT_EQ(error(""), R"(unknown method "")");
  EXPECT_EQ(error("st\"ate\n\x01"), R"(unknown method "st\"ate\n\x01")");
  EXPECT_TRUE(call("state").ok);
}

TEST_F(BridgeTest, ReplyShape) {
  // A result, nothing (a cancelled dialog), and a failure.
  ApiReply with = call("checkAmount", R"({"amount":"1"})", -3);
  // The id is echoed as given, negative ones included. One coin is 100000000 units, and units
  // travel as text rather than as a JSON number.
  EXPECT_EQ(EncodeReply(with), R"({"id":-3,"ok":true,"result":{"units":"100000000","qel":"1","display":"1"}})");
  ApiReply nothing = call("loadTxFile");
  EXPECT_TRUE(nothing.ok);
  // The fake desktop's answer is an empty string until a test sets one, which counts as a
  // cancelled dialog. That is a success without a value, so the "result" member is left out
  // altogether rather than sent as null.
  EXPECT_EQ(EncodeReply(nothing), R"({"id":7,"ok":true})");
  ApiReply failed = call("link", R"({"address":"<b>","amount":"x&y"})");
  EXPECT_EQ(EncodeReply(failed), R"({"id":7,"ok":false,"error":"\"x\u0026y\" is not a number"})");
  ApiReply escaped = call("link", R"({"address":"<b>"})");
  EXPECT_EQ(EncodeReply(escaped), R"({"id":7,"ok":true,"result":"qel:\u003cb\u003e"})");
}

TEST(DecodeRequest, FieldsAndRefusals) {
  auto req = DecodeRequest(util::Json::parse(R"({"id":42,"method":"qr","params":{"text":"a", "size": 3}})"));
  ASSERT_TRUE(req) << req.error().message();
  EXPECT_EQ(req->id, 42);
  EXPECT_EQ(req->method, "qr");
  // The params are carried on as compact JSON text, not as the sender's bytes: the space after
  // "size": is gone.
  EXPECT_EQ(req->params, R"({"text":"a","size":3})");
  auto bare = DecodeRequest(util::Json::parse(R"({"id":1,"method":"state"})"));
  ASSERT_TRUE(bare);
  // Absent params become empty text, which the methods later read as a record of zero values.
  EXPECT_EQ(bare->params, "");

  // Two hundred nested arrays still parse as JSON; it is DecodeRequest that refuses them, with an
  // error instead of a reply.
  std::string deep = R"({"id":1,"method":"qr","params":)" + std::string(200, '[') + std::string(200, ']') + "}";
  // The id has to fit a signed 64-bit integer: 9223372036854775808 is 2^63, one past the largest,
  // and is refused like a text or a fraction.
  const std::pair<std::string, std::string> refused[] = {
      {"[1]", "a request must be a JSON object"},
      {R"({"id":"1","method":"state"})", "the request's id must be a whole number"},
      {R"({"id":1.5,"method":"state"})", "the request's id must be a whole number"},
      {R"({"id":9223372036854775808,"method":"state"})", "the request's id must be a whole number"},
      {R"({"id":1,"method":["state"]})", "the request's method must be a text"},
      {deep, "the parameters are nested too deeply"},
  };
  for (const auto& [text, message] : refused) {
    auto r = DecodeRequest(util::Json::parse(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message(), message);
  }
}

TEST_F(BridgeTest, MissingEmptyOrNullParamsGiveTheZeroRecord) {
  const std::string empty_amount = winwallet::ParseAmount("").error().message();
  // The expected errors are taken from the program itself, so rewording them does not break this
  // test. Here the size is 512 while the params below leave it zero, so the comparison also needs
  // the empty text to be reported whatever the size.
  const std::string empty_qr = error("qr", R"({"text":"","size":512})");
  for (const char* params : {"", "null", " null\n", "{}"}) {
    EXPECT_EQ(error("checkAmount", params), empty_amount) << params;
    EXPECT_EQ(error("qr", params), empty_qr) << params;
  }
}

TEST_F(BridgeTest, ParamsDecoding) {
  // Unknown keys are ignored, and names match regardless of letter case like every record read.
  EXPECT_EQ(ok("checkAmount", R"({"extra":[1,{"x":null}],"amount":"2.5"})")["units"], "250000000");
  EXPECT_EQ(ok("checkAmount", R"({"Amount":"1"})")["units"], "100000000");
  // A null member keeps its zero value.
  EXPECT_EQ(error("checkAmount", R"({"amount":null})"), winwallet::ParseAmount("").error().message());

  // The last entry is a complete object followed by stray text: the whole input must be one JSON
  // value, not merely begin with one.
  const std::pair<std::string, std::string> refused[] = {
      {R"({"amount":5})", R"("amount" should be a text)"},
      {R"({"amount":["1"]})", R"("amount" should be a text)"},
      {"[1,2]", "the parameters must be a JSON object"},
      {R"("1")", "the parameters must be a JSON object"},
      {R"({"amount":"1")", "the parameters are not valid JSON"},
      {R"({"amount":"1"} x)", "the parameters are not valid JSON"},
  };
  for (const auto& [params, message] : refused) EXPECT_EQ(error("checkAmount", params), message) << params;
  EXPECT_EQ(error("qr", R"({"text":"a","size":"big"})"), R"("size" should be a whole number)");
  EXPECT_EQ(error("qr", R"({"text":"a","size":1.5})"), R"("size" should be a whole number)");
  // 1e300 has no fraction, but it is a floating-point number far beyond any 64-bit integer, so it
  // must be refused rather than converted.
  EXPECT_EQ(error("qr", R"({"text":"a","size":1e300})"), R"("size" should be a whole number)");
}

// A params record with a passphrase, as the wallet methods declare theirs.
struct PassParams {
  Secret pass;
  std::string name;
};
util::Status from_json(const util::Json& j, PassParams& p) {
  return ParamsReader(j).secret("pass", p.pass).text("name", p.name).done();
}

TEST(SecretParams, OnlyListsOfWholeNumbers) {
  struct Case {
    std::string params;
    std::string bytes;
  };
  // Integers are cut to their low eight bits: 300 is 256 + 44 and gives 0x2c, -1 gives 0xff, 256
  // gives 0x00. The explicit length 3 keeps that zero byte in the expected string.
  // 18446744073709551615 is 2^64 - 1, the largest integer accepted.
  const Case accepted[] = {
      {R"({"pass":[104,105],"name":"n"})", "hi"},
      {R"({"pass":[]})", ""},
      {R"({"pass":null})", ""},
      {R"({"name":"n"})", ""},
      {"null", ""},
      {R"({"pass":[300,-1,256]})", std::string("\x2c\xff\x00", 3)},  // low eight bits
      {R"({"pass":[18446744073709551615]})", "\xff"},
  };
  for (const Case& c : accepted) {
    PassParams p;
    auto ok = decodeParams(c.params, p);
    ASSERT_TRUE(ok) << c.params << ": " << ok.error().message();
    EXPECT_EQ(p.pass.bytes().view(), c.bytes) << c.params;
  }
  // 1e2 is refused although it equals 100, because it is written as a floating-point number.
  // 18446744073709551616 is 2^64 and no longer fits an integer.
  const char* refused[] = {
      R"({"pass":"hi"})",       R"({"pass":{"0":104}})", R"({"pass":[1.5]})", R"({"pass":[1e2]})",
      R"({"pass":[18446744073709551616]})", R"({"pass":["1"]})", R"({"pass":[[1]]})", R"({"pass":true})",
      R"({"pass":[1,null]})",   R"({"pass":104})",
  };
  for (const char* params : refused) {
    PassParams p;
    auto ok = decodeParams(params, p);
    ASSERT_FALSE(ok) << params;
    EXPECT_EQ(ok.error().message(), "passphrase must be sent as bytes") << params;
    // For [1,null] the first number is valid, yet nothing of it may stay in the record after the
    // refusal.
    EXPECT_TRUE(p.pass.bytes().empty());
  }
  // The first member that does not fit gives the message.
  PassParams p;
  EXPECT_EQ(decodeParams(R"({"pass":"x","name":3})", p).error().message(), "passphrase must be sent as bytes");
}

TEST(ScrubJSON, LeavesNoValueBehind) {
  util::Json doc = util::Json::parse(R"({"pass":[104,-105,1.5],"s":"secret","nested":{"n":[18446744073709551615]}})");
  ScrubJSON(doc);
  // Keys, nesting, list lengths and number kinds survive; only values go. 1.5 becomes 0.0 and not
  // 0, and the text becomes empty.
  EXPECT_EQ(util::DumpJSON(doc, {.indent = -1}), R"({"pass":[0,0,0.0],"s":"","nested":{"n":[0]}})");
  // Deep documents are walked without recursion.
  util::Json deep = util::Json::parse(std::string(100000, '[') + "7" + std::string(100000, ']'));
  ScrubJSON(deep);
  // Descends by pointer, so the 100000 levels are neither copied nor recursed into. The innermost
  // 7 must have become 0.
  const util::Json* inner = &deep;
  while (inner->is_array()) inner = &(*inner)[0];
  EXPECT_EQ(*inner, 0);

  std::string text = "[104,105]";
  WipeText(text);
  EXPECT_TRUE(text.empty());
}

TEST_F(BridgeTest, UnforeseenFailureIsContainedAndLaterCallsWork) {
  // Makes the App first, since dialogs is null until makeApp has run.
  the();
  dialogs->clipboard_throws = true;
  // The reply names the method but not the exception's own text, "clipboard owner vanished".
  EXPECT_EQ(error("clipboard", R"({"text":"x"})"), "internal error in clipboard");
  dialogs->clipboard_throws = false;
  EXPECT_EQ(ok("clipboard", R"({"text":"y"})"), true);
  EXPECT_TRUE(call("state").ok);
  // The fake records a call before it throws, so the failed "x" is listed too.
  EXPECT_EQ(dialogs->calls, (std::vector<std::string>{"clipboard x", "clipboard y"}));
}

TEST_F(BridgeTest, NewAppSettingsFlagsAndWalletChoice) {
  const std::string readable = (home / "mine.json").string();
  std::filesystem::copy_file(std::string(QEL_TEST_DATA_DIR) + "/keystore/ethers_scrypt_n1024.json", readable);
  // Both defaults are read before any settings file is written and with QEL_NETWORK unset, so they
  // are the values every fallback case must return to.
  const std::string fallback_wallet = winwallet::DefaultWalletPath().string();
  const std::string default_node = winwallet::LoadConfig().Node;
  struct Case {
    std::string name;
    std::string settings;  // wallet-config.json, or "" for none
    std::optional<std::string> qel_network;
    AppOptions options;
    std::string network, node, wallet;
  };
  const Case cases[] = {
      {"defaults", "", std::nullopt, {}, "mainnet", default_node, fallback_wallet},
      {"node flag normalised", "", std::nullopt, {.node = " 127.0.0.1:9/ "}, "mainnet", "http://127.0.0.1:9",
       fallback_wallet},
      {"bad node flag ignored", "", std::nullopt, {.node = "ftp://x"}, "mainnet", default_node, fallback_wallet},
      {"unsupported QEL_NETWORK ignored", "", "testnet", {}, "mainnet", default_node, fallback_wallet},
      {"QEL_NETWORK mainnet", "", "mainnet", {}, "mainnet", default_node, fallback_wallet},
      {"key flag used unchanged", "", std::nullopt, {.key = "rel/none.json"}, "mainnet", default_node,
       "rel/none.json"},
      {"readable settings wallet", R"({"wallet":")" + readable + R"("})", std::nullopt, {}, "mainnet", default_node,
       readable},
      {"missing settings wallet", R"({"wallet":")" + (home / "gone.json").string() + R"("})", std::nullopt, {},
       "mainnet", default_node, fallback_wallet},
      {"key flag wins over settings", R"({"wallet":")" + readable + R"("})", std::nullopt, {.key = "k.json"},
       "mainnet", default_node, "k.json"},
  };
  for (const Case& c : cases) {
    // The cases share one data folder, so the previous case's settings must go first. Settings and
    // environment have to be in place before makeApp, because the App takes them in when it is
    // made.
    std::filesystem::remove(winwallet::ConfigPath());
    if (!c.settings.empty()) test::WriteText(winwallet::ConfigPath(), c.settings);
    env.Set("QEL_NETWORK", c.qel_network);
    makeApp(c.options);
    const App::Snapshot snap = app->snapshot();
    EXPECT_EQ(snap.cfg.Network, c.network) << c.name;
    EXPECT_EQ(snap.cfg.Node, c.node) << c.name;
    EXPECT_EQ(snap.wallet, c.wallet) << c.name;
    EXPECT_FALSE(app->native.load());
  }
}

TEST_F(BridgeTest, ClientIsRemadeWhenNodeChanges) {
  makeApp({.node = "http://127.0.0.1:9"});
  auto first = app->client();
  EXPECT_EQ(app->client(), first);
  EXPECT_EQ(first->Current(), "http://127.0.0.1:9");
  {
    // cfg is shared state guarded by mu. The block ends the lock before client() is called again.
    std::lock_guard lock(app->mu);
    app->cfg.Node = "http://127.0.0.1:10";
  }
  auto second = app->client();
  EXPECT_NE(second, first);
  EXPECT_EQ(second->Current(), "http://127.0.0.1:10");
  // The new client is kept in turn: one change of node makes one new client, not one per call.
  EXPECT_EQ(app->client(), second);
}

TEST_F(BridgeTest, AddressOfTheOpenWallet) {
  makeApp({.key = (home / "none.json").string()});
  // A path with no file behind it counts as no open wallet, whereas a file that cannot be read, as
  // below, gives an error of its own.
  EXPECT_EQ(app->address().error().message(), "no wallet is open");
  test::WriteText(home / "broken.json", "{not a key file");
  makeApp({.key = (home / "broken.json").string()});
  ASSERT_FALSE(app->address());
  EXPECT_FALSE(app->address().error().message().empty());
  std::filesystem::copy_file(std::string(QEL_TEST_DATA_DIR) + "/keystore/ethers_scrypt_n1024.json", home / "w.json");
  makeApp({.key = (home / "w.json").string()});
  // The address comes from the key file without any passphrase being given.
  EXPECT_EQ(app->address().value_or(""), "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23");
}

}  // namespace
}  // namespace qel::bridge
