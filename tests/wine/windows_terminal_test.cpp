// The Windows program at a console: the real qel-wallet.exe under Wine with a pseudo-terminal as
// its console (Wine's console host draws on it). What is typed at the passphrase prompt is not
// shown, text typed during an unlock is dropped, and Ctrl+C ends the program the Windows way.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/wallet_fixture.h"
#include "support/process.h"
#include "support/pty_process.h"
#include "wallet/key_file.h"
#include "wallet/keystore.h"
#include "wallet/scrypt.h"

namespace qel::cli {
namespace {

using namespace std::chrono_literals;
using qel::test::TempDir;

// Windows ends a program stopped by Ctrl+C with STATUS_CONTROL_C_EXIT (0xC000013A); Wine passes on
// its low byte as the exit status.
constexpr int kCtrlCExit = 0x3A;

class WindowsConsole : public qel::test::PtyProcess {
 public:
  WindowsConsole(const std::vector<std::string>& words, const std::filesystem::path& home)
      : qel::test::PtyProcess(Argv(words), {{"QEL_HOME", "Z:" + home.string()},
                                            {"QEL_PASSPHRASE", std::nullopt},
                                            {"QEL_NETWORK", std::nullopt}}) {
    ReadWithoutControlSequences();
  }

 private:
  static std::vector<std::string> Argv(const std::vector<std::string>& words) {
    const char* exe = std::getenv("QEL_TEST_WALLET");
    const char* launcher = std::getenv("QEL_TEST_LAUNCHER");
    std::vector<std::string> argv;
    if (launcher && *launcher) argv.emplace_back(launcher);
    argv.emplace_back(exe ? exe : "qel-wallet.exe");
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
  }
};

class WindowsTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* exe = std::getenv("QEL_TEST_WALLET");
    ASSERT_TRUE(exe && std::string(exe).ends_with(".exe"))
        << "QEL_TEST_WALLET must name qel-wallet.exe (make test-windows sets it)";
  }
  // Wine's console asks for the first keys a moment after the prompt is drawn.
  static void Settle() { std::this_thread::sleep_for(300ms); }
  TempDir home_;
};

TEST_F(WindowsTerminal, PassphraseIsNotShown) {
  test::WriteEncryptedWallet(home_ / "wallet.json");
  WindowsConsole p({"export"}, home_.path());
  ASSERT_TRUE(p.WaitFor("Print it? [y/N]: ", 60s)) << p.Screen();
  Settle();
  p.Type("y\r");
  ASSERT_TRUE(p.WaitFor("Passphrase for wallet.json: ")) << p.Screen();
  Settle();
  p.Type(test::kPassphrase + "\r");
  const int status = p.Wait(60s);
  ASSERT_TRUE(WIFEXITED(status)) << p.Screen();
  EXPECT_EQ(WEXITSTATUS(status), 0) << p.Screen();
  EXPECT_NE(p.Screen().find("Print it? [y/N]: y"), std::string::npos) << "the answer is shown: " << p.Screen();
  EXPECT_NE(p.Screen().find(test::kKeyHex), std::string::npos) << p.Screen();
  EXPECT_EQ(p.Screen().find(test::kPassphrase), std::string::npos) << p.Screen();
}

TEST_F(WindowsTerminal, CtrlCAtThePromptEndsTheProgram) {
  test::WriteEncryptedWallet(home_ / "wallet.json");
  WindowsConsole p({"passwd"}, home_.path());
  ASSERT_TRUE(p.WaitFor("Passphrase for wallet.json: ", 60s)) << p.Screen();
  Settle();
  p.Type("half typed");
  Settle();
  p.Type("\x03");
  const int status = p.Wait(60s);
  ASSERT_TRUE(WIFEXITED(status)) << p.Screen();
  EXPECT_EQ(WEXITSTATUS(status), kCtrlCExit) << p.Screen();
  EXPECT_EQ(p.Screen().find("half typed"), std::string::npos) << p.Screen();
  // The key file is as it was: the passphrase still opens it.
  auto still = qel::test::RunWallet({"-y", "export"}, home_.path(), test::Env({{"QEL_PASSPHRASE", test::kPassphrase}}));
  EXPECT_EQ(still.status, 0) << still.err;
}

// Text typed while a wrong passphrase is being tried is neither shown nor taken as the next try.
TEST_F(WindowsTerminal, TypingDuringTheUnlockIsHiddenAndDropped) {
  auto key = core::PrivateKeyFromHex(test::kKeyHex).value();
  auto ks = wallet::EncryptWithCost(key, util::SecretBytes::FromString(test::kPassphrase), wallet::kStandardScrypt);
  ASSERT_TRUE(ks && wallet::Save(home_ / "wallet.json", *ks));
  WindowsConsole p({"-y", "export"}, home_.path());
  ASSERT_TRUE(p.WaitFor("Passphrase for wallet.json: ", 60s)) << p.Screen();
  Settle();
  p.Type("wrong passphrase\r");
  ASSERT_TRUE(p.WaitFor("Unlocking...")) << p.Screen();
  p.Type("SECRET-typed-ahead");
  ASSERT_TRUE(p.WaitFor("Wrong passphrase, try again.", 120s)) << p.Screen();
  ASSERT_TRUE(p.WaitFor("Passphrase for wallet.json: ", 20s)) << p.Screen();
  Settle();
  p.Type(test::kPassphrase + "\r");
  const int status = p.Wait(120s);
  ASSERT_TRUE(WIFEXITED(status)) << p.Screen();
  EXPECT_EQ(WEXITSTATUS(status), 0) << p.Screen();
  EXPECT_NE(p.Screen().find(test::kKeyHex), std::string::npos) << p.Screen();
  EXPECT_EQ(p.Screen().find("SECRET"), std::string::npos) << p.Screen();
}

}  // namespace
}  // namespace qel::cli
