// The command line against nodes that attack it (the hostile node of tools/testnode, and the test
// node with scripted replies): no crash, bounded memory, nothing that drives the terminal, and one
// clear error for each kind of attack.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/wallet_fixture.h"
#include "support/process.h"
#include "testnode/hostile.h"
#include "testnode/testnode.h"

namespace qel::cli {
namespace {

using qel::test::ProcessResult;
using qel::test::TempDir;
using test::kAddress;

// Peak memory allowed to any command against any reply (the whole process, from getrusage).
#ifdef QEL_SANITIZED
// AddressSanitizer's shadow memory and freed-memory quarantine come on top of the program's own.
constexpr long kMaxRSSKiB = 2048 * 1024;
#else
// The unit is KiB, so this is 512 MiB. RunAgainst compares it with the peak of the finished wallet
// process, which means a buffer that was freed again still counts.
constexpr long kMaxRSSKiB = 512 * 1024;
#endif

// True when the text holds anything a terminal acts on or reorders by: C0 controls other than the
// line end, DEL, C1 controls (encoded, or as bytes outside UTF-8), bidirectional embeddings,
// overrides, isolates and marks.
bool DrivesTerminal(std::string_view text) {
  // The loop header has no step because a sequence takes one to four bytes; each path that goes on
  // advances i by the length it has just checked.
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      // The line end is the one control let through here. A carriage return or a tab counts as
      // driving the terminal, so a caller that expects one must remove it first.
      if ((c < 0x20 && c != '\n') || c == 0x7f) return true;
      ++i;
      continue;
    }
    // The lead byte gives the sequence length. A continuation byte in lead position (0x80 to 0xbf)
    // gives 0, so a lone 0x9b is reported here, as is a sequence cut short by the end of the text.
    const std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
    if (len == 0 || i + len > text.size()) return true;
    // The mask keeps the payload bits of the lead byte: 0x1f for two bytes, 0x0f for three, 0x07
    // for four.
    char32_t r = c & (0x7f >> len);
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xc0) != 0x80) return true;
      // Each continuation byte adds six bits. For e2 80 ae, r goes from 0x2 to 0x80 to 0x202e, the
      // right-to-left override.
      r = r << 6 | (b & 0x3f);
    }
    // The test against 0x9f covers the encoded C1 range and also overlong forms: c0 9b decodes to
    // 0x1b, an escape hidden in two bytes, and is caught here.
    if (r <= 0x9f || r == 0x61c || r == 0x200e || r == 0x200f || (r >= 0x202a && r <= 0x202e) ||
        (r >= 0x2066 && r <= 0x2069)) {
      return true;
    }
    i += len;
  }
  return false;
}

// The accepted string holds a backslash followed by x1b as printable characters, which is how
// escaped output looks, and one valid two-byte letter. The refused ones reach the different exits
// of the function: 0x9b fails as a lead byte, while c2 9b decodes to the same control.
TEST(DrivesTerminal, SeesEachKind) {
  EXPECT_FALSE(DrivesTerminal("plain \"text\" \\x1b caf\xc3\xa9\n"));
  for (std::string_view bad : {"\x1b[2J", "\a", "\r", "\x7f", "\xc2\x9b", "\x9b", "\xe2\x80\xae", "\xe2\x81\xa6"}) {
    EXPECT_TRUE(DrivesTerminal(bad)) << bad;
  }
}

class HostileNode : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so each one starts with its own temporary
  // folder and a freshly written wallet.
  void SetUp() override { test::WriteEncryptedWallet(home_ / "wallet.json"); }

  // Runs the wallet against the named hostile shape.
  ProcessResult RunAgainst(const std::string& shape, std::vector<std::string> words) {
    auto replies = testnode::HostileShape(shape);
    EXPECT_TRUE(replies) << shape;
    testnode::HostileNode node(*replies);
    EXPECT_TRUE(node.Start());
    // The flag goes after the command's own words; words is taken by value, so the caller's list
    // stays as it was and can be used again for the next run.
    words.push_back("-node=" + node.RPCURL());
    auto r = qel::test::RunWallet(words, home_.path(),
                                  test::Env({{"QEL_PASSPHRASE", test::kPassphrase}, {"QEL_NETWORK", std::nullopt}}));
    // The node stays up until the wallet has returned, so the scripted replies last for the whole
    // run.
    node.Stop();
    // A status of 128 or more stands for death by signal, counted as a shell does it: 139 would be
    // signal 11. An ordinary refusal is status 1 and passes.
    EXPECT_LT(r.status, 128) << shape << ": ended by a signal\n" << r.err;
    EXPECT_LT(r.max_rss_kb, kMaxRSSKiB) << shape;
    EXPECT_FALSE(DrivesTerminal(r.out)) << shape << ": " << r.out;
    // history -all redraws its own progress line with carriage returns.
    std::string err = r.err;
    // Only the copy of standard error is stripped, and only for -all, so a carriage return in
    // standard output or from another command still fails the check.
    if (std::find(words.begin(), words.end(), "-all") != words.end()) std::erase(err, '\r');
    EXPECT_FALSE(DrivesTerminal(err)) << shape << ": " << r.err;
    // The result goes back with its standard error unaltered, so the tests can still match exact
    // text in it.
    return r;
  }

  TempDir home_;
};

// RunAgainst proves that no raw control gets through; the searches below prove the other half,
// that the text was escaped and not silently dropped. For info and mempool the checks in
// RunAgainst are the whole test.
TEST_F(HostileNode, ControlCodesNeverReachTheTerminal) {
  const std::vector<std::vector<std::string>> commands = {
      {"balance"}, {"history"}, {"send", "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf", "1"}, {"info"}, {"mempool"},
  };
  for (const auto& words : commands) {
    auto r = RunAgainst("terminal", words);
    SCOPED_TRACE(words[0]);
    // What the node said is still there, escaped.
    if (words[0] == "balance") {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("from 0xfrom\\x1b[2J\\x1b[H\\x1b]52;c;ZXZpbA==\\a\\u202e"), std::string::npos) << r.out;
    }
    if (words[0] == "history") {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("from 0xfrom\\x1b[2J"), std::string::npos) << r.out;
    }
    if (words[0] == "send") {
      // The network name the node reports starts with mainnet but has control codes behind it, so
      // send refuses it, while balance above still succeeds.
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("is on mainnet\\x1b[2J"), std::string::npos) << r.err;
    }
  }
  // The status line's reason phrase.
  auto reason = RunAgainst("reason", {"balance"});
  // An HTTP error status fails the command, and the phrase beside the number is node-supplied text
  // that ends up in the error line.
  EXPECT_EQ(reason.status, 1);
  EXPECT_NE(reason.err.find("404 Not\\x1b[2J"), std::string::npos) << reason.err;
}

// This runs the wallet directly because RunAgainst would add a -node flag, while here the address
// is the argument of the node command. The terminal checks are therefore repeated by hand.
TEST_F(HostileNode, NodeSetShowsTheNetworkEscaped) {
  auto replies = testnode::HostileShape("terminal");
  testnode::HostileNode node(*replies);
  ASSERT_TRUE(node.Start());
  auto r = qel::test::RunWallet({"node", node.RPCURL()}, home_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(DrivesTerminal(r.out)) << r.out;
  EXPECT_FALSE(DrivesTerminal(r.err)) << r.err;
  EXPECT_NE(r.out.find("Its send fee: 0.00001\\x1b[2J"), std::string::npos) << r.out;
  // The fee line goes to standard output and the network warning to standard error, so node text
  // has to be escaped on both streams.
  EXPECT_NE(r.err.find("that node is on mainnet\\x1b[2J"), std::string::npos) << r.err;
}

TEST_F(HostileNode, DeepAndWideRepliesAreRefusedWithinBoundedMemory) {
  struct Case {
    std::string shape;
    std::vector<std::string> words;
    std::string error;
  };
  // The limit that trips depends on the command as well as the shape: for the wide replies, info
  // is stopped by the number of members in an object and the others by a count of values.
  const std::vector<Case> cases = {
      {"deep", {"info"}, "nested more than 64 levels deep"},
      {"deep", {"mempool"}, "nested more than 64 levels deep"},
      {"deep", {"balance"}, "nested more than 64 levels deep"},
      {"deep-error", {"balance"}, "nested more than 64 levels deep"},
      {"wide", {"mempool"}, "values"},
      {"wide", {"history"}, "values"},
      {"wide", {"info"}, "more than 1024 members"},
      {"wide", {"balance"}, "values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape + " " + c.words[0]);
    auto r = RunAgainst(c.shape, c.words);
    EXPECT_EQ(r.status, 1) << r.err;
    // This prefix is common to all the refusals and stops just before the reason; the next check
    // then picks out which limit was hit.
    EXPECT_NE(r.err.find("Error: the node's answer was refused: it "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    // A short message shows that the refused reply is not quoted back at length, and the empty
    // standard output below shows that nothing was printed before the refusal.
    EXPECT_LT(r.err.size(), 300u);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(HostileNode, LongErrorTextIsCut) {
  auto r = RunAgainst("long-error", {"balance"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: xxxxxxxx")) << r.err.substr(0, 100);
  EXPECT_TRUE(r.err.ends_with("x ...(cut)\n")) << r.err.substr(r.err.size() - 100);
  // The bound covers the prefix, the kept text, the cut mark and the line end together.
  EXPECT_LT(r.err.size(), 1100u);
}

TEST_F(HostileNode, ImplausibleHeightIsRefused) {
  auto r = RunAgainst("height", {"history", "-all"});
  EXPECT_EQ(r.status, 1);
  // The claimed height is 2^64 - 1, the largest unsigned 64-bit number. The match stops before the
  // computed limit, so this test does not depend on that figure.
  EXPECT_NE(r.err.find("Error: the node claims block height 18446744073709551615, but mainnet can have at most "),
            std::string::npos)
      << r.err;
}

TEST_F(HostileNode, BodyThatStallsAfterTheHeadIsATimeOut) {
  auto r = RunAgainst("stall-body", {"balance"});
  // The head arrives but the body does not, and the wallet still words it as a node it cannot
  // reach, with the cause in brackets at the end. The port differs between runs, so only the two
  // ends are matched.
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: cannot reach a QEL node at http://127.0.0.1:")) << r.err;
  EXPECT_TRUE(r.err.ends_with(" (timed out)\n")) << r.err;
}

// The test node answering one method with a scripted reply.
class ScriptedNode : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on without
    // a node.
    ASSERT_TRUE(node_.Start());
    test::WriteEncryptedWallet(home_ / "wallet.json");
  }
  ProcessResult Run(std::vector<std::string> words) {
    words.push_back("-node=" + node_.RPCURL());
    return qel::test::RunWallet(words, home_.path());
  }
  testnode::TestNode node_;
  TempDir home_;
};

TEST_F(ScriptedNode, BalanceOfAnotherAddressIsRefused) {
  const std::string other = "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf";
  // The reply is well formed and differs only in the address, so the refusal can come only from
  // comparing it with the address asked for.
  node_.SetFault("getbalance", testnode::Fault::WrongResult(
                                   util::Json{{"address", other}, {"balance", 100}, {"immature", 0}, {"nonce", 0}}));
  for (const auto& words : std::vector<std::vector<std::string>>{{"balance"}, {"-json", "balance"}}) {
    auto r = Run(words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: the node answered with the balance of \"" + other + "\" when asked for " + kAddress + "\n");
  }
  // The same address in capitals is the same account.
  node_.SetFault("getbalance", testnode::Fault::WrongResult(util::Json{
                                   {"address", "0x2C7536E3605D9C16A7A3D7B1898E529396A65C23"}, {"balance", 100}}));
  // The output shows the address in its lower-case form, not as the node spelled it. This reply
  // also leaves out immature and nonce, and the command still succeeds.
  auto r = Run({"balance"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(kAddress + "\n")) << r.out;
}

TEST_F(ScriptedNode, NodeErrorMessagesAreShownEscapedOnOneLine) {
  // The message literal is split before "done" because a hex escape takes every hex digit that
  // follows; joined, the d would be read as part of \xae.
  node_.SetFault("getbalance", testnode::Fault::ErrorMember(
                                   util::Json{{"code", -1}, {"message", "busy\n\x1b]52;c;ZXZpbA==\x07 \xe2\x80\xae" "done"}}));
  auto r = Run({"balance"});
  EXPECT_EQ(r.status, 1);
  // The line end inside the message is escaped too, which DrivesTerminal alone would not demand.
  // It keeps a node from adding a line of its own below the error.
  EXPECT_EQ(r.err, "Error: busy\\n\\x1b]52;c;ZXZpbA==\\a \\u202edone\n");
}

}  // namespace
}  // namespace qel::cli
