// The real terminal path, through a pseudo-terminal: the passphrase prompt is shown, what is
// typed is not echoed, echo comes back after the read and after Ctrl+C at the prompt; Ctrl+C
// during a node request cancels it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/wallet_fixture.h"
#include "support/process.h"
#include "support/pty_process.h"
#include "testnode/testnode.h"
#include "wallet/key_file.h"
#include "wallet/keystore.h"
#include "wallet/scrypt.h"

namespace qel::cli {
namespace {

using namespace std::chrono_literals;
using qel::test::TempDir;

// The wallet binary at a terminal, in data folder `home`.
class PtyProcess : public qel::test::PtyProcess {
 public:
  PtyProcess(const std::vector<std::string>& words, const std::string& home)
      : qel::test::PtyProcess(Argv(words), {{"QEL_HOME", home}, {"QEL_PASSPHRASE", std::nullopt}, {"QEL_NETWORK", std::nullopt}}) {}

 private:
  static std::vector<std::string> Argv(const std::vector<std::string>& words) {
    std::vector<std::string> argv{QEL_WALLET_BIN};
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
  }
};

TEST(Terminal, PassphraseIsReadWithoutEchoAndEchoComesBack) {
  TempDir home;
  test::WriteEncryptedWallet(home / "wallet.json");
  PtyProcess p({"export"}, home.path().string());
  ASSERT_TRUE(p.WaitFor("Print it? [y/N]: ")) << p.Screen();
  EXPECT_TRUE(p.EchoOn());  // a yes/no answer is typed with echo
  p.Type("y\r");
  ASSERT_TRUE(p.WaitFor("Passphrase for wallet.json: ")) << p.Screen();
  std::this_thread::sleep_for(100ms);  // the prompt comes just before echo goes off
  EXPECT_FALSE(p.EchoOn());
  p.Type(test::kPassphrase + "\r");
  const int status = p.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << p.Screen();
  EXPECT_EQ(WEXITSTATUS(status), 0) << p.Screen();
  EXPECT_NE(p.Screen().find("Passphrase for wallet.json: \r\nUnlocking...\r\n" + test::kKeyHex), std::string::npos)
      << p.Screen();
  EXPECT_EQ(p.Screen().find(test::kPassphrase), std::string::npos) << p.Screen();
  EXPECT_TRUE(p.EchoOn());
}

TEST(Terminal, CtrlCAtThePromptRestoresEcho) {
  TempDir home;
  test::WriteEncryptedWallet(home / "wallet.json");
  PtyProcess p({"passwd"}, home.path().string());
  ASSERT_TRUE(p.WaitFor("Passphrase for wallet.json: ")) << p.Screen();
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(p.EchoOn());
  p.Type("half typed");
  p.Type("\x03");
  const int status = p.Wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << p.Screen();
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(p.EchoOn());
  EXPECT_EQ(p.Screen().find("half typed"), std::string::npos) << p.Screen();
}

// A key file of the standard cost, so that the unlock takes long enough to type during it.
void WriteStandardWallet(const std::filesystem::path& path) {
  auto key = core::PrivateKeyFromHex(test::kKeyHex).value();
  auto ks = wallet::EncryptWithCost(key, util::SecretBytes::FromString(test::kPassphrase), wallet::kStandardScrypt);
  ASSERT_TRUE(ks && wallet::Save(path, *ks));
}

// Text typed while a wrong passphrase is being tried is neither shown nor used as the next try.
TEST(Terminal, TypingDuringTheUnlockIsHiddenAndDiscarded) {
  TempDir home;
  WriteStandardWallet(home / "wallet.json");
  PtyProcess p({"-y", "export"}, home.path().string());
  ASSERT_TRUE(p.WaitFor("Passphrase for wallet.json: ")) << p.Screen();
  std::this_thread::sleep_for(100ms);
  p.Type("wrong passphrase\r");
  ASSERT_TRUE(p.WaitFor("Unlocking...")) << p.Screen();
  p.Type("SECRET-typed-ahead");
  EXPECT_FALSE(p.EchoOn());
  ASSERT_TRUE(p.WaitFor("Wrong passphrase, try again.\r\nPassphrase for wallet.json: ", 120s)) << p.Screen();
  std::this_thread::sleep_for(100ms);
  p.Type(test::kPassphrase + "\r");  // taken alone: what was typed ahead is gone
  const int status = p.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << p.Screen();
  EXPECT_EQ(WEXITSTATUS(status), 0) << p.Screen();
  EXPECT_NE(p.Screen().find(test::kKeyHex), std::string::npos) << p.Screen();
  EXPECT_EQ(p.Screen().find("SECRET"), std::string::npos) << p.Screen();
  EXPECT_TRUE(p.EchoOn());
}

// Ctrl+C during the unlock ends the command with echo back on.
TEST(Terminal, CtrlCDuringTheUnlockRestoresEcho) {
  TempDir home;
  WriteStandardWallet(home / "wallet.json");
  PtyProcess p({"-y", "export"}, home.path().string());
  ASSERT_TRUE(p.WaitFor("Passphrase for wallet.json: ")) << p.Screen();
  std::this_thread::sleep_for(100ms);
  p.Type(test::kPassphrase + "\r");
  ASSERT_TRUE(p.WaitFor("Unlocking...")) << p.Screen();
  p.Type("\x03");
  const int status = p.Wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << p.Screen();
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(p.EchoOn());
}

// import with no key word at a terminal asks for the key without echo.
TEST(Terminal, ImportAsksForTheKeyUnseen) {
  TempDir home;
  PtyProcess p({"import"}, home.path().string());
  ASSERT_TRUE(p.WaitFor("Private key (hex, not shown): ")) << p.Screen();
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(p.EchoOn());
  p.Type(test::kKeyHex + "\r");
  ASSERT_TRUE(p.WaitFor("Choose a passphrase: ")) << p.Screen();
  std::this_thread::sleep_for(100ms);
  p.Type(test::kPassphrase + "\r");
  ASSERT_TRUE(p.WaitFor("Repeat it: ")) << p.Screen();
  std::this_thread::sleep_for(100ms);
  p.Type(test::kPassphrase + "\r");
  const int status = p.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << p.Screen();
  EXPECT_EQ(WEXITSTATUS(status), 0) << p.Screen();
  EXPECT_EQ(p.Screen().find(test::kKeyHex), std::string::npos) << p.Screen();
  EXPECT_NE(p.Screen().find(test::kAddress), std::string::npos) << p.Screen();
  EXPECT_TRUE(p.EchoOn());
}

// A label other than "wallet.json" for any other path, even the default one written otherwise.
TEST(Terminal, PromptLabelsOtherPathsInFull) {
  TempDir home;
  test::WriteEncryptedWallet(home / "wallet.json");
  const std::string other = (home / "." / "wallet.json").string();
  PtyProcess p({"export", "-y", "--key", other}, home.path().string());
  ASSERT_TRUE(p.WaitFor("Passphrase for " + other + ": ")) << p.Screen();
  p.Type("\x03");
  EXPECT_TRUE(WIFSIGNALED(p.Wait()));
}

TEST(Terminal, CtrlCCancelsANodeRequest) {
  testnode::TestNode node;
  ASSERT_TRUE(node.Start());
  node.SetFault("getinfo", testnode::Fault::StallForever());
  TempDir home;
  PtyProcess p({"info", "--node", node.RPCURL()}, home.path().string());
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (node.RequestCount("getinfo") == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(node.RequestCount("getinfo"), 1u);
  p.Type("\x03");
  const int status = p.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << p.Screen();
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // Said in words, as the person's own doing.
  EXPECT_NE(p.Screen().find("Cancelled.\r\n"), std::string::npos) << p.Screen();
  EXPECT_EQ(p.Screen().find("Error:"), std::string::npos) << p.Screen();
  EXPECT_EQ(p.Screen().find("context canceled"), std::string::npos) << p.Screen();
  node.Stop();
}

// On a terminal the scan's progress line is written over itself and cleared at the end.
TEST(Terminal, ScanProgressIsWrittenOverItself) {
  testnode::TestNode node;
  ASSERT_TRUE(node.Start());
  node.BuildChain(120);
  TempDir home;
  PtyProcess p({"-all", "history", test::kAddress, "--node", node.RPCURL()}, home.path().string());
  const int status = p.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << p.Screen();
  EXPECT_EQ(WEXITSTATUS(status), 0) << p.Screen();
  EXPECT_TRUE(p.Screen().starts_with("\rScanning blocks: 25 / 121\rScanning blocks: 50 / 121")) << p.Screen();
  EXPECT_NE(p.Screen().find("\rScanning blocks: 121 / 121\r" + std::string(60, ' ') + "\rScanned the whole chain"),
            std::string::npos)
      << p.Screen();
  node.Stop();
}

// A node that keeps the command waiting for over a second gets "Contacting <node>…" on the
// terminal, cleared when the answer comes; a quick answer shows nothing, and neither does a slow
// one when standard error is not a terminal.
TEST(Terminal, ASlowNodeIsShownAsContactedUntilItAnswers) {
  testnode::TestNode node;
  ASSERT_TRUE(node.Start());
  const std::string notice = "Contacting " + node.RPCURL() + "\u2026";
  const struct {
    std::chrono::milliseconds delay;
    bool shown;
  } cases[] = {{1300ms, true}, {0ms, false}};
  for (const auto& c : cases) {
    node.ClearFaults();
    if (c.delay.count() > 0) node.SetFault("getinfo", testnode::Fault::DelayBy(c.delay));
    TempDir home;
    PtyProcess p({"info", "--node", node.RPCURL()}, home.path().string());
    const int status = p.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << p.Screen();
    EXPECT_EQ(WEXITSTATUS(status), 0) << p.Screen();
    const std::string& screen = p.Screen();
    const auto at = screen.find(notice);
    const auto answer = screen.find("\"height\"");
    ASSERT_NE(answer, std::string::npos) << screen;
    if (!c.shown) {
      EXPECT_EQ(screen.find("Contacting"), std::string::npos) << screen;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << screen;
    // Written over with as many spaces as it has characters, before the answer.
    const std::string cleared = "\r" + std::string(notice.size() - 2, ' ') + "\r";
    EXPECT_EQ(screen.substr(at + notice.size(), cleared.size()), cleared) << screen;
    EXPECT_LT(at, answer);
  }

  node.SetFault("getinfo", testnode::Fault::DelayBy(1300ms));
  TempDir home;
  auto piped = qel::test::RunWallet({"info", "--node", node.RPCURL()}, home.path());
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err.find("Contacting"), std::string::npos) << piped.err;
  node.Stop();
}

}  // namespace
}  // namespace qel::cli
