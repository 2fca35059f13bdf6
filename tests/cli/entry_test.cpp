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
    "  qel-wallet import <key-hex | ->    use a key you already have, e.g. from Qovra (- reads it from stdin, no "
    "word asks for it unseen; a key given as a word stays in the shell's history)\n"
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
    "  qel-wallet mempool                 show the transactions waiting at that node for a block\n"
    "  qel-wallet sign <address> <amount> sign without sending (offline machines)\n"
    "  qel-wallet decode <hex|@file>      check a signed transaction without sending it\n"
    "  qel-wallet broadcast <hex|@file>   send a transaction signed elsewhere\n"
    "  qel-wallet wallets                 list wallet files in @DATA@\n"
    "  qel-wallet help [command]          this text, or one command's usage with an example\n"
    "  qel-wallet version\n"
    "\n"
    "Environment:\n"
    "  QEL_HOME         the data folder (in use: @DATA@)\n"
    "  QEL_PASSPHRASE   answers every passphrase prompt, unseen (for scripts; even empty counts)\n"
    "  QEL_NETWORK      the network for this run, over the settings file\n"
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
    "    \twallet file (default @DATA@/wallet.json)\n"
    "  -node string\n"
    "    \tnode URL for this command\n"
    "  -nonce int\n"
    "    \ttransaction nonce (sign offline: no node is contacted) (default -1)\n"
    "  -out string\n"
    "    \twith sign: also write the signed hex to this file\n"
    "  -y\tdo not ask for confirmation before sending\n";

// The text must match to the last newline, because the tests compare the whole output.
const std::string kVersion = "QELcoinWallet Linux V1.2\n";

// The usage with the data folder it names.
std::string usageFor(const std::string& data_dir) {
  // The usage names the folder in three places: the wallets command, QEL_HOME and the default of
  // -key. The 6 below is the length of the marker. The search starts from the beginning each time,
  // so data_dir must not contain the marker itself, or the loop would not end.
  std::string text = kUsage;
  for (auto at = text.find("@DATA@"); at != std::string::npos; at = text.find("@DATA@")) {
    text.replace(at, 6, data_dir);
  }
  return text;
}

// Runs the real program as a separate process. GoogleTest builds a new fixture for each test, so
// each one starts with a fresh temporary folder as its data folder.
class EntryTest : public ::testing::Test {
 protected:
  test::ProcessResult run(const std::vector<std::string>& words) {
    test::ProcessOptions options;
    // An empty optional takes the variable out of the child's environment. kUsage is written for a
    // system where OS does not name Windows, so a value inherited from the machine running the
    // tests could change the text.
    options.env["OS"] = std::nullopt;
    return RunWallet(words, home_.path(), options);
  }
  test::TempDir home_;
};

// Asked-for help goes to standard output, so that "qel-wallet help | less" works.
TEST_F(EntryTest, HelpWordsAndFlagsPrintTheUsage) {
  // Help is recognized in several spellings, with one dash or two. A "--" ends the flags, yet -h
  // after it still counts as a help word, and -json in front does not change the output.
  const std::vector<std::vector<std::string>> calls = {
      {"help"}, {"/?"}, {"-h"}, {"--help"}, {"-help"}, {"--h"}, {"-json", "help"},
      {"--", "-h"}, {"--", "--help"}, {"help", "-h"}, {"help", "help"}, {"help", "/?"}};
  for (const auto& words : calls) {
    auto r = run(words);
    EXPECT_EQ(r.status, 0) << words.back();
    // The entire output is compared, so one changed space in the usage fails the test.
    EXPECT_EQ(r.out, usageFor(home_.path().string())) << words.back();
    EXPECT_EQ(r.err, "") << words.back();
  }
}

// "help <command>" and "<command> -h" show that command's usage with an example.
TEST_F(EntryTest, OneCommandsUsageWithAnExample) {
  const struct {
    std::vector<std::string> words;
    std::string usage;
    std::string example;
  } cases[] = {
      {{"help", "send"}, "usage: qel-wallet send <address> <amount>\n",
       "qel-wallet send 0x2c7536e3605d9c16a7a3d7b1898e529396a65c23 12.5"},
      {{"send", "-h"}, "usage: qel-wallet send <address> <amount>\n",
       "qel-wallet send 0x2c7536e3605d9c16a7a3d7b1898e529396a65c23 12.5"},
      {{"sign", "0xabc", "--help"}, "usage: qel-wallet sign <address> <amount>\n", "-nonce 3 -out pay.hex"},
      {{"-json", "balance", "-h"}, "usage: qel-wallet balance [address...]\n", "qel-wallet balance 0x"},
      {{"help", "mempool"}, "usage: qel-wallet mempool\n", "  qel-wallet mempool\n"},
      {{"help", "--version"}, "usage: qel-wallet version\n", "  qel-wallet version\n"},
      {{"help", "wallets"}, "  list wallet files in " + home_.path().string() + "\n", "qel-wallet wallets"},
      {{"gui", "-h"}, "usage: qel-wallet\n  open the wallet window", "qel-wallet gui -browser"},
  };
  // Asking for help wins over running the command: "sign 0xabc --help" prints its usage although
  // the amount is not there. A flag spelling after help is matched to its command too, so "help
  // --version" explains version.
  for (const auto& c : cases) {
    auto r = run(c.words);
    EXPECT_EQ(r.status, 0) << c.usage;
    // The parts are searched for, not compared as a whole, so the description between usage and
    // example can change without breaking the test.
    EXPECT_NE(r.out.find(c.usage), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nExample:\n  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.example), std::string::npos) << r.out;
    // The text also has to point the reader to the full list of commands.
    EXPECT_NE(r.out.find("qel-wallet help\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "") << c.usage;
  }
}

// "help gui" (or "help browser") explains the graphical face: window, browser, no display, and
// when it exits.
TEST_F(EntryTest, GraphicalFaceHelpAndItsWords) {
  auto help = run({"help", "gui"});
  EXPECT_EQ(help.status, 0);
  // One of these parts contains a line break, so the place where the text wraps, after "up to 30",
  // is fixed by this test as well.
  for (const char* part : {"opens in its own window when there is a display", "With -browser",
                           "\"qel-wallet browser\"", "when there is no display",
                           "http://127.0.0.1:<port>/?t=<code>", "waits up to 30\nminutes for its page to be opened, and exits about a minute after its page is closed"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
  }
  // browser is a second word for the same help, so the two outputs must be identical.
  EXPECT_EQ(run({"help", "browser"}).out, help.out);
}

// The usage names the data folder this run uses, with the home folder written as "~".
TEST_F(EntryTest, UsageNamesTheDataFolderInUse) {
  // This home folder is separate from the fixture's data folder, so a "~" in the output can only
  // come from HOME.
  test::TempDir fake_home;
  const std::string home = fake_home.path().string();
  // In env a string sets a variable and an empty optional removes it; label is the folder as the
  // usage should print it.
  const struct {
    std::map<std::string, std::optional<std::string>> env;
    std::string label;
  } cases[] = {
      {{{"QEL_HOME", "/srv/qel data"}, {"HOME", home}}, "/srv/qel data"},
      {{{"QEL_HOME", std::nullopt}, {"XDG_CONFIG_HOME", home + "/cfg"}, {"HOME", home}}, "~/cfg/QEL"},
      {{{"QEL_HOME", std::nullopt}, {"XDG_CONFIG_HOME", "/etc/xdg-elsewhere"}, {"HOME", home}},
       "/etc/xdg-elsewhere/QEL"},
  };
  // QEL_HOME is used as given, even with a space in it. Without it the folder is QEL below
  // XDG_CONFIG_HOME: <home>/cfg gives <home>/cfg/QEL, printed as ~/cfg/QEL. A folder outside HOME
  // is printed in full.
  for (const auto& c : cases) {
    test::ProcessOptions options;
    options.env = c.env;
    auto r = RunWallet({"help"}, home_.path(), options);
    EXPECT_EQ(r.status, 0) << c.label;
    EXPECT_EQ(r.out, usageFor(c.label)) << c.label;
  }
}

TEST_F(EntryTest, VersionWords) {
  // The version can be asked for as a word or as a flag, and other flags before or after it make
  // no difference.
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"version"}, {"-version"}, {"--version"}, {"-json", "--version"}, {"version", "-y"}}) {
    auto r = run(words);
    EXPECT_EQ(r.status, 0) << words[0];
    EXPECT_EQ(r.out, kVersion) << words[0];
    EXPECT_EQ(r.err, "") << words[0];
  }
}

// An unknown word gets one line: the nearest command when one is close, else a pointer to help.
TEST_F(EntryTest, UnknownCommandsGetOneLineWithASuggestion) {
  // The leading space is part of the text, because this follows directly after the sentence that
  // names the unknown word.
  const std::string pointer = " Run \"qel-wallet help\" for the list of commands.\n";
  struct Case {
    std::vector<std::string> words;
    std::string line;
  };
  // A suggestion survives a dropped letter (balnce), two swapped ones (sned) or different case
  // (VERSION), while "transfer" is too far from every command. An empty word, a lone "-" and a
  // word after "--" count as commands, not flags. Quotes, backslashes and tabs are escaped in the
  // message, which keeps it on one line.
  const std::vector<Case> cases = {
      {{"balnce"}, "Unknown command \"balnce\". Did you mean \"balance\"?\n"},
      {{"Help"}, "Unknown command \"Help\". Did you mean \"help\"?\n"},
      {{"versio"}, "Unknown command \"versio\". Did you mean \"version\"?\n"},
      {{"VERSION"}, "Unknown command \"VERSION\". Did you mean \"version\"?\n"},
      {{"mempol", "-y"}, "Unknown command \"mempol\". Did you mean \"mempool\"?\n"},
      {{"help", "snd"}, "Unknown command \"snd\". Did you mean \"send\"?\n"},
      {{"sned", "-h"}, "Unknown command \"sned\". Did you mean \"send\"?\n"},
      {{""}, "Unknown command \"\"." + pointer},
      {{"-"}, "Unknown command \"-\"." + pointer},
      {{"--", "-x"}, "Unknown command \"-x\"." + pointer},
      {{"say \"hi\"\\\t"}, "Unknown command \"say \\\"hi\\\"\\\\\\t\"." + pointer},
      {{"-json", "nosuch", "-y", "arg"}, "Unknown command \"nosuch\"." + pointer},
      {{"help", "transfer"}, "Unknown command \"transfer\"." + pointer},
  };
  for (const auto& c : cases) {
    auto r = run(c.words);
    // Status 2 marks a mistake in how the program was called, the same as for flag errors below.
    EXPECT_EQ(r.status, 2) << c.line;
    EXPECT_EQ(r.err, c.line);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(EntryTest, FlagErrorsPrintTheLineAndTheUsage) {
  struct Case {
    std::vector<std::string> words;
    std::string line;
  };
  // Flags are checked on both sides of the command, and a bad one stops a version call that would
  // otherwise succeed. The message writes the name with one dash even when two were typed. In the
  // third case -nonce is the last word, so there is nothing left to be its value.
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
    // Unlike help that was asked for, the usage goes to standard error here, right after the error
    // line, and standard output stays empty for a program reading it.
    EXPECT_EQ(r.err, c.line + "\n" + usageFor(home_.path().string()));
    EXPECT_EQ(r.out, "") << c.line;
  }
}

}  // namespace
}  // namespace qel::cli
