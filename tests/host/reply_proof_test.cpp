// The page's proof that it talks to the program that served it: replies carry a MAC bound to the
// page's nonce, requests may be sealed, and the header token may be the derived access key.
#include "host/reply_proof.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

#include "browser_fixture.h"
#include "support/page_seal.h"
#include "util/hex.h"

namespace qel::host {
namespace {

const std::string kToken = "00112233445566778899aabbccddeeff0011223344556677";
const std::string kNonce = "0123456789abcdef01234567";

using test::SealAsThePageDoes;

std::string Hmac(std::string_view key, std::string_view message) {
  unsigned char mac[32];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), mac, &len);
  return std::string(reinterpret_cast<char*>(mac), len);
}

TEST(ReplyProof, IsTheMacOfNonceAndBodyUnderTheDerivedKey) {
  // Computed independently: HMAC(HMAC(token, label), nonce "\n" body).
  const std::string body = "{\"id\":1,\"ok\":true}\n";
  const std::string expected = Hmac(Hmac(kToken, "qel-wallet reply proof"), kNonce + "\n" + body);
  EXPECT_EQ(ReplyProof(kToken, kNonce, body),
            util::HexEncode(std::span(reinterpret_cast<const std::uint8_t*>(expected.data()), expected.size())));
  // Every input counts.
  const std::string proof = ReplyProof(kToken, kNonce, body);
  EXPECT_NE(ReplyProof(kToken, "0123456789abcdef01234568", body), proof);
  EXPECT_NE(ReplyProof(kToken, kNonce, body + " "), proof);
  EXPECT_NE(ReplyProof(kToken.substr(1) + "0", kNonce, body), proof);
  // The access key is neither the token nor anything the proof is made from.
  const std::string access = AccessKey(kToken);
  EXPECT_EQ(access.size(), 64u);
  EXPECT_EQ(access.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(ReplyProof(access, kNonce, body), proof);
}

TEST(ReplyProof, NoncesAreExactlyTwelveBytesInLowerCaseHex) {
  for (std::string_view good : {"0123456789abcdef01234567", "000000000000000000000000"}) EXPECT_TRUE(ValidNonce(good));
  for (std::string_view bad : {"", "0123456789abcdef0123456", "0123456789abcdef012345678", "0123456789ABCDEF01234567",
                               "0123456789abcdef0123456g", "0123456789abcdef 1234567"}) {
    EXPECT_FALSE(ValidNonce(bad)) << bad;
  }
}

TEST(ReplyProof, SealedBodiesOpenOnlyUnderTheirTokenAndNonce) {
  const std::string plain = R"({"id":3,"method":"export","params":{"pass":[112,97,115,115]}})";
  const std::string sealed = SealAsThePageDoes(kToken, kNonce, plain);
  EXPECT_EQ(sealed.find("112,97"), std::string::npos);
  EXPECT_EQ(OpenSealed(kToken, kNonce, sealed), plain);

  std::string flipped = sealed;
  flipped[5] ^= 1;
  std::string bad_tag = sealed;
  bad_tag.back() ^= 1;
  struct Case {
    const char* what;
    std::string token, nonce, body;
  };
  for (const Case& c : std::vector<Case>{
           {"another token", kToken.substr(0, 47) + "8", kNonce, sealed},
           {"another nonce", kToken, "0123456789abcdef01234568", sealed},
           {"a changed byte", kToken, kNonce, flipped},
           {"a changed tag", kToken, kNonce, bad_tag},
           {"cut short", kToken, kNonce, sealed.substr(0, 15)},
           {"sealed under the proof key", kToken, kNonce,
            SealAsThePageDoes(kToken, kNonce, plain, "qel-wallet reply proof")},
           {"no nonce", kToken, "", sealed},
       }) {
    EXPECT_EQ(OpenSealed(c.token, c.nonce, c.body), std::nullopt) << c.what;
  }
}

}  // namespace
}  // namespace qel::host

namespace qel::test {
namespace {

using ReplyProofServed = BrowserFixture;

TEST_F(ReplyProofServed, RepliesProveTheRunsTokenAndSealedCallsAreAnswered) {
  StartWallet();
  const std::string token = wallet_->token();
  const std::string nonce = "00000000000000000000abcd";
  HttpConnection conn(wallet_->port());

  // A plain call with a nonce: the proof covers the body exactly.
  auto plain = conn.Exchange(ApiRequest(R"({"id":1,"method":"checkAmount","params":{"amount":"1"}})",
                                        {"X-QEL-Nonce: " + nonce}));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);
  EXPECT_EQ(plain->header("X-QEL-Proof"), host::ReplyProof(token, nonce, plain->body));

  // Without a nonce there is nothing to bind a proof to.
  auto bare = conn.Exchange(ApiRequest(R"({"id":2,"method":"checkAmount","params":{"amount":"1"}})"));
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->has_header("X-QEL-Proof"));

  // As the page calls: the access key for the token, the body sealed.
  const std::string access = host::AccessKey(token);
  const std::string body = R"({"id":3,"method":"checkAmount","params":{"amount":"1"}})";
  auto sealed = conn.Exchange(RawRequest("POST", "/api", wallet_->host(),
                                         {"Content-Type: application/octet-stream", "X-QEL-Token: " + access,
                                          "X-QEL-Nonce: " + nonce, "X-QEL-Sealed: 1", "X-QEL-Tab: t1"},
                                         SealAsThePageDoes(token, nonce, body)));
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->status, 200);
  EXPECT_NE(sealed->body.find("\"id\":3"), std::string::npos) << sealed->body;
  EXPECT_EQ(sealed->body, plain->body.replace(plain->body.find("\"id\":1"), 6, "\"id\":3"));
  EXPECT_EQ(sealed->header("X-QEL-Proof"), host::ReplyProof(token, nonce, sealed->body));

  // A seal that does not open: refused, and the refusal still proven (the page tells a refusal of
  // its own program from a stranger's answer).
  auto broken = conn.Exchange(RawRequest("POST", "/api", wallet_->host(),
                                         {"X-QEL-Token: " + access, "X-QEL-Nonce: " + nonce, "X-QEL-Sealed: 1"},
                                         SealAsThePageDoes(token, "ffffffffffffffffffffffff", body)));
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 400);
  EXPECT_EQ(broken->body, "bad request\n");
  EXPECT_EQ(broken->header("X-QEL-Proof"), host::ReplyProof(token, nonce, broken->body));

  // A wrong key, or the access key of another token: forbidden, and nothing proven. The refusal
  // ends its connection (its body is never read), so each goes on a connection of its own.
  for (const std::string& key : {host::AccessKey(token.substr(1) + "0"), access.substr(1) + "0"}) {
    HttpConnection own(wallet_->port());
    auto refused = own.Exchange(RawRequest("POST", "/api", wallet_->host(), {"X-QEL-Token: " + key, "X-QEL-Nonce: " + nonce},
                                            std::string_view(R"({"id":4,"method":"state"})")));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_FALSE(refused->has_header("X-QEL-Proof"));
  }

  // The goodbye of a page is the host's own, answered without the bridge.
  auto bye = conn.Exchange(ApiRequest(R"({"id":5,"method":"pageClosed"})", {"X-QEL-Nonce: " + nonce, "X-QEL-Tab: t1"}));
  ASSERT_TRUE(bye);
  EXPECT_EQ(bye->status, 200);
  EXPECT_EQ(bye->body, "{\"id\":5,\"ok\":true}\n");
  EXPECT_EQ(bye->header("X-QEL-Proof"), host::ReplyProof(token, nonce, bye->body));
}

}  // namespace
}  // namespace qel::test
