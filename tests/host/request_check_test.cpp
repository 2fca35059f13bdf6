/*
 * Runs a table of request facts through CheckRequest and compares each decision, then checks
 * TokensEqual by itself. The path "/api" exactly leads to CallBridge or Forbidden, while other
 * paths end in ServePage or NotFound. Refusal rows are accepted requests with something altered,
 * often a single fact, so a failing row points at the rule that moved.
 */
#include "host/request_check.h"

#include <gtest/gtest.h>

#include <string>

namespace qel::host {
namespace {

// Carries the port because the host is compared as a whole.
constexpr std::string_view kHost = "127.0.0.1:40123";
constexpr std::string_view kToken = "00112233445566778899aabbccddeeff0011223344556677";
// Differs from kToken in the first digit alone and has the same length, so a refusal must come
// from the content.
constexpr std::string_view kOtherToken = "10112233445566778899aabbccddeeff0011223344556677";

// The facts are listed as method, path, token from the query, host, token from the header, origin.
struct Case {
  const char* what;
  RequestFacts facts;
  Decision want;
};

TEST(CheckRequest, DecidesEachRouteInOrder) {
  const ServerIdentity server{.host_address = kHost, .token = kToken};
  // An origin is scheme, address and port without a path, so the row that adds a slash expects a
  // refusal.
  const std::string self_origin = "http://" + std::string(kHost);
  const Case cases[] = {
      // The page route: any method, exact host, exactly "/", the token in "t".
      {"page", {"GET", "/", kToken, kHost, "", ""}, Decision::ServePage},
      {"page by POST", {"POST", "/", kToken, kHost, "", ""}, Decision::ServePage},
      {"page with a foreign origin still needs only host and token", {"GET", "/", kToken, kHost, "", "http://evil.example"}, Decision::ServePage},
      {"another run's token", {"GET", "/", kOtherToken, kHost, "", ""}, Decision::NotFound},
      {"no t", {"GET", "/", "", kHost, "", ""}, Decision::NotFound},
      {"token one digit short", {"GET", "/", kToken.substr(1), kHost, "", ""}, Decision::NotFound},
      {"token in the header is not enough", {"GET", "/", "", kHost, kToken, ""}, Decision::NotFound},
      {"host named localhost", {"GET", "/", kToken, "localhost:40123", "", ""}, Decision::NotFound},
      {"host without the port", {"GET", "/", kToken, "127.0.0.1", "", ""}, Decision::NotFound},
      {"no host", {"GET", "/", kToken, "", "", ""}, Decision::NotFound},
      {"other path", {"GET", "/index.html", kToken, kHost, "", ""}, Decision::NotFound},
      {"/api/ goes to the page route", {"POST", "/api/", "", kHost, kToken, ""}, Decision::NotFound},
      {"/API is not /api", {"POST", "/API", "", kHost, kToken, ""}, Decision::NotFound},
      // The bridge route: POST and host, then the token header, then the origin.
      {"bridge call", {"POST", "/api", "", kHost, kToken, ""}, Decision::CallBridge},
      {"bridge call from the page's own origin", {"POST", "/api", "", kHost, kToken, self_origin}, Decision::CallBridge},
      {"GET on /api", {"GET", "/api", "", kHost, kToken, ""}, Decision::Forbidden},
      {"OPTIONS on /api", {"OPTIONS", "/api", "", kHost, kToken, ""}, Decision::Forbidden},
      {"lower-case post", {"post", "/api", "", kHost, kToken, ""}, Decision::Forbidden},
      {"host named localhost", {"POST", "/api", "", "localhost:40123", kToken, ""}, Decision::Forbidden},
      {"no token header (a form POST)", {"POST", "/api", "", kHost, "", ""}, Decision::Forbidden},
      {"token only in the query", {"POST", "/api", kToken, kHost, "", ""}, Decision::Forbidden},
      {"another run's token", {"POST", "/api", "", kHost, kOtherToken, ""}, Decision::Forbidden},
      {"token with one more digit", {"POST", "/api", "", kHost, std::string(kToken) + "0", ""}, Decision::Forbidden},
      {"foreign origin", {"POST", "/api", "", kHost, kToken, "http://evil.example"}, Decision::Forbidden},
      {"origin with a trailing slash", {"POST", "/api", "", kHost, kToken, self_origin + "/"}, Decision::Forbidden},
      {"origin null", {"POST", "/api", "", kHost, kToken, "null"}, Decision::Forbidden},
      {"origin https", {"POST", "/api", "", kHost, kToken, "https://127.0.0.1:40123"}, Decision::Forbidden},
  };
  for (const Case& c : cases) {
    // Two row names occur on both routes; the expected NotFound or Forbidden in the failure
    // message tells them apart.
    EXPECT_EQ(CheckRequest(c.facts, server), c.want) << c.what;
  }
}

TEST(TokensEqual, WholeLengthOnly) {
  EXPECT_TRUE(TokensEqual(kToken, kToken));
  EXPECT_FALSE(TokensEqual(kOtherToken, kToken));
  // A 47-digit prefix of the 48-digit token: agreeing as far as it goes is not enough.
  EXPECT_FALSE(TokensEqual(kToken.substr(0, 47), kToken));
  EXPECT_FALSE(TokensEqual("", kToken));
  // The last digit 7 becomes 8 here, so a comparison that stops early is caught, as kOtherToken
  // catches one that skips the start.
  EXPECT_FALSE(TokensEqual(std::string(kToken.substr(0, 47)) + "8", kToken));
}

}  // namespace
}  // namespace qel::host
