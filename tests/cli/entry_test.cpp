// The real binary: usage and version texts, exit statuses, flag placement and errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace qel::cli {
namespace {

using test::RunWallet;

// The usage text, byte for byte, for a system whose OS variable does not name Windows.
const std::string kUsage =
    "qel-wallet V1.2 -- the QEL wallet\n"
    "\n"
    "  qel-wallet                         open the wallet window (same as: gui)\n"
    "  qel-wallet new                     create a wallet (asks for a passphrase)\n"
    "  qel-wallet import <key-hex>        use a key you already have, e.g. from Qovra\n"
    "  qel-wallet address                 show where people send you QEL\n"
    "  qel-wallet qr [amount]             show the address (or a payment request) as a QR code\n"
    "  qel-wallet balance [address...]    show a balance (default: this wallet)\n"
    "  qel-wallet send <address> <amount> send QEL, e.g. send 0xabc... 12.5  (amount \"all\" "
    "sends everything)\n"
    "  qel-wallet history [-all]          recent activity; -all scans the whole chain (cached)\n"
    "  qel-wallet export                  print the private key (for backup)\n"
    "  qel-wallet backup <file-or-folder> copy the encrypted wallet file somewhere safe\n"
    "  qel-wallet passwd                  change the passphrase\n"
    "  qel-wallet encrypt                 add a passphrase to an unencrypted wallet\n"
    "  qel-wallet node [url]              show or set the node this wallet uses\n"
    "  qel-wallet info                    show what that node reports about the chain\n"
    "  qel-wallet sign <address> <amount> sign without sending (offline machines)\n"
    "  qel-wallet decode <hex|@file>      check a signed transaction without sending it\n"
    "  qel-wallet broadcast <hex|@file>   send a transaction signed elsewhere\n"
    "  qel-wallet wallets                 list wallet files in ~/.qel\n"
    "  qel-wallet version\n"
    "\n"
    "Flags (they may come before or after the command):\n"
    "  -all\n"
    "    \twith history: scan the whole chain, not just the last 200 blocks\n"
    "  -browser\n"
    "    \twith gui: use your web browser instead of the built-in window\n"
    "  -debug-ui\n"
    "    \twith gui: enable developer tools\n"
    "  -fee string\n"
    "    \ttransaction fee in QEL (default 0.0001)\n"
    "  -json\n"
    "    \tprint machine-readable JSON\n"
    "  -key string\n"
    "    \twallet file (default %APPDATA%\\QEL\\wallet.json)\n"
    "  -node string\n"
    "    \tnode URL for this command\n"
    "  -nonce int\n"
    "    \ttransaction nonce (sign offline: no node is contacted) (default -1)\n"
    "  -out string\n"
    "    \twith sign: also write the signed hex to this file\n"
    "  -y\tdo not ask for confirmation before sending\n";

const std::string kVersion = "QELcoinWallet Windows V1.2\n";

class EntryTest : public ::testing::Test {
 protected:
  test::ProcessResult run(const std::vector<std::string>& words) {
    test::ProcessOptions options;
    options.env["OS"] = std::nullopt;
    return RunWallet(words, home_.path(), options);
  }
  test::TempDir home_;
};

TEST_F(EntryTest, HelpWordsAndFlagsPrintTheUsage) {
  const std::vector<std::vector<std::string>> calls = {
      {"help"}, {"/?"}, {"-h"}, {"--help"}, {"-help"}, {"--h"}, {"-json", "help"},
      {"balance", "-h"}, {"--", "-h"}, {"--", "--help"}, {"help", "extra"}};
  for (const auto& words : calls) {
    auto r = run(words);
    EXPECT_EQ(r.status, 0) << words.back();
    EXPECT_EQ(r.err, kUsage) << words.back();
    EXPECT_EQ(r.out, "") << words.back();
  }
}

TEST_F(EntryTest, UsageNamesTheWindowsDataFolderWhenOSSaysSo) {
  test::ProcessOptions options;
  options.env["OS"] = "Windows_NT";
  auto r = RunWallet({"help"}, home_.path(), options);
  EXPECT_EQ(r.status, 0);
  std::string expected = kUsage;
  expected.replace(expected.find("~/.qel"), 6, "%APPDATA%\\QEL");
  EXPECT_EQ(r.err, expected);
}

TEST_F(EntryTest, VersionWords) {
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"version"}, {"-version"}, {"--version"}, {"-json", "--version"}, {"version", "-y"}}) {
    auto r = run(words);
    EXPECT_EQ(r.status, 0) << words[0];
    EXPECT_EQ(r.out, kVersion) << words[0];
    EXPECT_EQ(r.err, "") << words[0];
  }
}

TEST_F(EntryTest, UnknownCommandsAreQuotedBeforeTheUsage) {
  struct Case {
    std::vector<std::string> words;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {{"Help"}, "\"Help\""},
      {{"versio"}, "\"versio\""},
      {{"VERSION"}, "\"VERSION\""},
      {{""}, "\"\""},
      {{"-"}, "\"-\""},
      {{"--", "-x"}, "\"-x\""},
      {{"say \"hi\"\\\t"}, "\"say \\\"hi\\\"\\\\\\t\""},
      {{"-json", "nosuch", "-y", "arg"}, "\"nosuch\""},
  };
  for (const auto& c : cases) {
    auto r = run(c.words);
    EXPECT_EQ(r.status, 2) << c.quoted;
    EXPECT_EQ(r.err, "Unknown command " + c.quoted + "\n\n" + kUsage);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(EntryTest, FlagErrorsPrintTheLineAndTheUsage) {
  struct Case {
    std::vector<std::string> words;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"-bogus", "version"}, "flag provided but not defined: -bogus"},
      {{"version", "--bogus"}, "flag provided but not defined: -bogus"},
      {{"version", "-nonce"}, "flag needs an argument: -nonce"},
      {{"-nonce=abc", "version"}, "invalid value \"abc\" for flag -nonce: parse error"},
      {{"-=", "version"}, "bad flag syntax: -="},
  };
  for (const auto& c : cases) {
    auto r = run(c.words);
    EXPECT_EQ(r.status, 2) << c.line;
    EXPECT_EQ(r.err, c.line + "\n" + kUsage);
    EXPECT_EQ(r.out, "") << c.line;
  }
}

}  // namespace
}  // namespace qel::cli
