// The wallet commands as a user runs them: the real binary in a temporary data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/wallet_fixture.h"
#include "support/process.h"
#include "util/json.h"

namespace qel::cli {
namespace {

namespace fs = std::filesystem;
using qel::test::ProcessOptions;
using qel::test::ReadText;
using qel::test::RunWallet;
using qel::test::TempDir;
using qel::test::WriteText;
using test::kAddress;
using test::kKeyHex;
using test::kPassphrase;

// Drops the final character, taken to be the newline, and returns what follows the newline before
// it: "a\nb\n" gives "b". With a single line rfind finds nothing, and npos + 1 wraps to 0, so the
// whole line is returned.
std::string LastLine(const std::string& text) {
  std::string body = text.substr(0, text.size() - 1);
  return body.substr(body.rfind('\n') + 1);
}

// The whole standard output of `address` for the fixture's key. It is compared in full, and it
// holds for the encrypted and the plaintext wallet alike, since a warning goes to standard error.
const std::string kShowAddress = "Your QEL address\n  " + kAddress +
                                 "\n\nThis is the address to give people, and the one to mine with.\n"
                                 "Copy and paste it rather than typing it: addresses have no checksum.\n";

// new and import refuse anything already at the wallet path, before any passphrase is read
// (standard input is closed: a prompt would end with "no passphrase given").
TEST(WalletCommands, NewAndImportRefuseAnExistingPathBeforeAnyPrompt) {
  struct Case {
    std::string name;
    // A plain function pointer, so the lambdas in the table cannot capture; what they need has to
    // come from the path.
    void (*make)(const fs::path&);
  };
  // The dangling link matters because fs::exists follows links and would call that path free. Its
  // target, the same path plus ".gone", is not created here.
  const std::vector<Case> cases = {
      {"folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"empty file", [](const fs::path& p) { WriteText(p, ""); }},
      {"wallet", [](const fs::path& p) { test::WriteEncryptedWallet(p); }},
      {"dangling link", [](const fs::path& p) { fs::create_symlink(p.string() + ".gone", p); }},
  };
  for (const auto& c : cases) {
    // The key given to import is a valid one, so the refusal can only come from what is at the
    // wallet path.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"new"}, {"import", kKeyHex}}) {
      SCOPED_TRACE(c.name + " / " + words[0]);
      TempDir home;
      const fs::path wallet = home / "wallet.json";
      c.make(wallet);
      // False for the folder and for the dangling link, which have no content to compare
      // afterwards.
      const bool was_file = fs::is_regular_file(wallet);
      const std::string before = was_file ? ReadText(wallet) : "";
      auto r = RunWallet(words, home.path());
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // A dangling link names where it leads, as every command says it.
      EXPECT_EQ(r.err, c.name == "dangling link"
                           ? "Error: " + wallet.string() + " is a link to " + wallet.string() +
                                 ".gone, which does not exist\n"
                           : "Error: " + wallet.string() +
                                 " already exists -- move it somewhere safe first, it may hold coins\n");
      if (was_file) {
        EXPECT_EQ(ReadText(wallet), before);
      }
    }
  }
}

// A missing word, one word too many and a key of the wrong length each end with status 1 and one
// exact sentence on standard error.
TEST(WalletCommands, ImportArgumentErrors) {
  TempDir home;
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"import"}, "Error: usage: qel-wallet import <private-key-hex | ->  (- reads the key from standard input)\n"},
      {{"import", kKeyHex, kKeyHex},
       "Error: usage: qel-wallet import <private-key-hex | ->  (- reads the key from standard input)\n"},
      {{"import", "0x1234"}, "Error: private key must be 32 bytes of hex\n"},
      {{"backup"}, "Error: usage: qel-wallet backup <file-or-folder>   e.g. qel-wallet backup /media/<user>/<stick>\n"},
  };
  for (const auto& c : cases) {
    auto r = RunWallet(c.words, home.path());
    EXPECT_EQ(r.status, 1) << c.words[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // The refusals leave nothing behind in the data folder, neither a wallet nor a temporary file.
  EXPECT_TRUE(fs::is_empty(home.path()));
}

// An empty QEL_PASSPHRASE answers every prompt: too short, so new stops at once with the
// capitalised sentence and no "Error: " line.
TEST(WalletCommands, NewWithEmptyPassphraseFromEnvironmentStops) {
  TempDir home;
  auto r = RunWallet({"new"}, home.path(), test::Env({{"QEL_PASSPHRASE", ""}}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Please use at least 8 characters; a few unrelated words make a good passphrase.\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(home / "wallet.json"));
}

// Piped answers: a short one, a mismatch, then a good pair with CRLF line ends, which are
// not part of the passphrase (the environment's passphrase opens the file afterwards).
TEST(WalletCommands, ImportAsksAgainAndStripsLineEnds) {
  TempDir home;
  // The five lines are used up as 1 + 2 + 2. "short" has 5 characters, under the minimum of 8, so
  // it is refused before a repeat is read; the next two lines differ by the X; the last two agree
  // once their line ends are gone.
  auto r = RunWallet({"import", "--json", kKeyHex}, home.path(),
                     test::Input("short\r\n" + kPassphrase + "\n" + kPassphrase + "X\n" + kPassphrase + "\r\n" +
                               kPassphrase + "\r\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  // With piped input no passphrase prompt such as "Choose a passphrase: " appears, so standard
  // error holds only the two complaints and the progress line.
  EXPECT_EQ(r.err,
            "Please use at least 8 characters; a few unrelated words make a good passphrase.\n"
            "They do not match, try again.\n"
            "Encrypting (this takes a second or two)...\n");
  const fs::path wallet = home / "wallet.json";
  EXPECT_EQ(r.out, "{\n  \"address\": \"" + kAddress + "\",\n  \"path\": \"" + wallet.string() + "\"\n}\n");

  // The passphrase comes from the environment, so standard input needs only the "yes" that answers
  // the question about printing the key.
  auto exported = RunWallet({"export"}, home.path(), test::Env({{"QEL_PASSPHRASE", kPassphrase}}, "yes\n"));
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, kKeyHex + "\n");
}

// "import -" takes the key from standard input (blanks and line ends around it dropped), then
// the passphrase pair from the lines after it; the key never appears among the arguments.
TEST(WalletCommands, ImportReadsTheKeyFromStandardInput) {
  TempDir home;
  auto r = RunWallet({"import", "-json", "-"}, home.path(),
                     test::Input("  " + kKeyHex + " \r\n" + kPassphrase + "\n" + kPassphrase + "\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find(kKeyHex), std::string::npos) << r.err;
  // This address belongs to kKeyHex, so finding it shows that the blanks around the key did not
  // change what was imported.
  EXPECT_EQ(util::ParseJSON(r.out).value()["address"], kAddress);
  auto exported = RunWallet({"export"}, home.path(), test::Env({{"QEL_PASSPHRASE", kPassphrase}}, "yes\n"));
  EXPECT_EQ(exported.out, kKeyHex + "\n");

  // A fresh folder is needed: in the first one the wallet just imported would be refused before
  // standard input is looked at.
  TempDir empty;
  auto none = RunWallet({"import", "-"}, empty.path(), test::Input(""));
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "Error: no key given (stdin closed)\n");
}

// A new wallet has an address the test cannot know beforehand, so it is read back with `address
// --json` and then put into the expected text. That call gets no passphrase, because showing an
// address needs none.
TEST(WalletCommands, NewPrintsTheWalletAndTheBackupAdvice) {
  TempDir home;
  auto r = RunWallet({"new"}, home.path(), test::Env({{"QEL_PASSPHRASE", "a good passphrase"}}));
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path wallet = home / "wallet.json";
  auto info = RunWallet({"address", "--json"}, home.path());
  auto record = util::ParseJSON(info.out);
  ASSERT_TRUE(record) << info.out;
  const std::string address = (*record)["address"].get<std::string>();
  EXPECT_EQ(r.out, "Wallet saved to " + wallet.string() + "\n\nYour QEL address\n  " + address +
                       "\n\nThis is the address to give people, and the one to mine with.\n"
                       "Copy and paste it rather than typing it: addresses have no checksum.\n"
                       "\nBack up " + wallet.string() +
                       " now, somewhere other than this computer\n"
                       "(qel-wallet backup /media/<user>/<stick> copies it to a USB stick).\n"
                       "If you lose that file, or forget the passphrase, the coins are gone: there is\n"
                       "no company, no reset and no recovery.\n");
  EXPECT_EQ(r.err, "Encrypting (this takes a second or two)...\n");
  // Exactly 0600: the owner may read and write, and nobody else has any access. The mask limits
  // the comparison to the permission bits.
  EXPECT_EQ(fs::status(wallet).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// What address and export make of wallet paths that hold no usable wallet.
TEST(WalletCommands, UnusableWalletPathsEndWithTheirSentence) {
  TempDir home;
  fs::create_directory(home / "folder");
  WriteText(home / "empty", "");
  WriteText(home / "damaged", "{\"version\": 3, \"crypto\": ");
  // An empty string means that the exact sentence is not fixed for that path. The status, the
  // empty standard output and the "Error: " form are still checked.
  struct Case {
    std::string key;
    std::string address_err;  // address and qr
    std::string unlock_err;   // export (after "yes")
  };
  const std::string missing = (home / "missing").string();
  const std::vector<Case> cases = {
      {missing, "Error: no wallet at " + missing + "\n  Make one with:  qel-wallet new\n",
       "Error: no wallet at " + missing +
           "\n  Make one with:  qel-wallet new\n  Or import a key: qel-wallet import <key-hex>\n"},
      {(home / "folder").string(), "", ""},
      {(home / "empty").string(), "", ""},
      {(home / "damaged").string(), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // balance needs the wallet's address before it can ask a node anything, so with no wallet it
    // must stop with the same sentence as the other two.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"address"}, {"qr"}, {"balance"}}) {
      std::vector<std::string> argv = words;
      // The path is joined to the flag with "=" here and passed as a separate word to export
      // below, so both spellings are covered.
      argv.push_back("--key=" + c.key);
      auto r = RunWallet(argv, home.path());
      EXPECT_EQ(r.status, 1) << words[0];
      EXPECT_EQ(r.out, "") << words[0];
      EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
      if (!c.address_err.empty()) {
        EXPECT_EQ(r.err, c.address_err);
      }
    }
    // export asks its question before it opens the wallet, so even a path with no wallet needs the
    // "y" first.
    auto r = RunWallet({"export", "--key", c.key}, home.path(), test::Input("y\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // A piped answer is not echoed and brings no line break of its own, so the error follows the
    // question on the same line.
    EXPECT_NE(r.err.find("[y/N]: Error: "), std::string::npos) << r.err;
    if (!c.unlock_err.empty()) {
      // Only the end is compared, as the warning and the question come before it.
      EXPECT_TRUE(r.err.ends_with(c.unlock_err)) << r.err;
    }
  }
  // Commands that fail on a damaged file must leave it as it was, since its content may still be
  // of use to the owner.
  EXPECT_EQ(ReadText(home / "damaged"), "{\"version\": 3, \"crypto\": ");
}

// Both files hold the same key, so the text on standard output is the same. They differ in the
// warning, which goes to standard error and leaves standard output fit for use by other programs.
TEST(WalletCommands, AddressTextAndJSON) {
  TempDir home;
  test::WriteEncryptedWallet(home / "wallet.json");
  test::WritePlaintextWallet(home / "plain.json");

  auto text = RunWallet({"address"}, home.path());
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, kShowAddress);
  EXPECT_EQ(text.err, "");

  auto plain = RunWallet({"address", "--key", (home / "plain.json").string()}, home.path());
  EXPECT_EQ(plain.out, kShowAddress);
  EXPECT_EQ(plain.err, "\nWarning: this wallet has no passphrase. Add one with: qel-wallet encrypt\n");

  // In JSON form the warning is dropped and "encrypted": false says it instead. The flag is also
  // accepted in front of the command word.
  auto json = RunWallet({"--json", "address", "--key", (home / "plain.json").string()}, home.path());
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(json.out, "{\n  \"path\": \"" + (home / "plain.json").string() +
                          "\",\n  \"exists\": true,\n  \"address\": \"" + kAddress +
                          "\",\n  \"encrypted\": false\n}\n");
}

// Reads the drawing back character by character and checks its shape, then the text printed below
// it. The amount goes into the link as typed: 1.50 keeps its last zero.
TEST(WalletCommands, QRShowsTheAddressOrAPaymentLink) {
  TempDir home;
  test::WriteEncryptedWallet(home / "wallet.json");
  struct Case {
    std::vector<std::string> words;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"qr"}, kAddress},
      {{"qr", "1.50"}, "qel:" + kAddress + "?amount=1.50"},
  };
  for (const auto& c : cases) {
    auto r = RunWallet(c.words, home.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(LastLine(r.out), c.text);
    // The drawing: lines of equal length (in characters), the last one quiet zone only.
    std::vector<std::u32string> lines;
    // Takes off the text below the drawing and that text's newline, so what is left is the drawing
    // with each line still ended by "\n", as the loop requires.
    std::string drawing = r.out.substr(0, r.out.size() - c.text.size() - 1);
    std::size_t start = 0;
    while (start < drawing.size()) {
      std::size_t end = drawing.find('\n', start);
      ASSERT_NE(end, std::string::npos);
      std::u32string line;
      for (std::size_t i = start; i < end;) {
        const unsigned char b = static_cast<unsigned char>(drawing[i]);
        const std::size_t n = b < 0x80 ? 1 : 3;  // space or a three-byte block character
        // Puts a code point together from three UTF-8 bytes. For the upper half block, E2 96 80,
        // that is 0x2000 | 0x580 | 0 = 0x2580.
        line.push_back(n == 1 ? b : static_cast<char32_t>(((b & 0x0f) << 12) | ((drawing[i + 1] & 0x3f) << 6) | (drawing[i + 2] & 0x3f)));
        i += n;
      }
      lines.push_back(line);
      start = end + 1;
    }
    // The smallest QR symbol has 21 rows of modules, which at two rows to a line take 11 lines
    // even without a border.
    ASSERT_GT(lines.size(), 10u);
    const std::size_t width = lines[0].size();
    // A QR symbol has an odd number of modules on each side, and an equal border left and right
    // keeps the width odd.
    EXPECT_EQ(width % 2, 1u);
    // Each text line carries two rows of modules and the drawing is square, so the odd last row
    // takes a line of its own. A 21-module symbol with a border of 4 is 29 wide and (29 + 1) / 2 =
    // 15 lines high.
    EXPECT_EQ(lines.size(), (width + 1) / 2);
    for (const auto& line : lines) EXPECT_EQ(line.size(), width);
    // The last line has only its upper half in use, as there is no further row for the lower half.
    EXPECT_EQ(lines.back(), std::u32string(width, U'\u2580'));
  }
}

TEST(WalletCommands, QRRefusals) {
  TempDir home;
  test::WriteEncryptedWallet(home / "wallet.json");
  struct Case {
    std::string amount;
    std::string err;
  };
  // The long amount is 8000 zeros and a 1, which is simply the number 1, so it passes the check of
  // the amount. Its 8001 digits exceed the 7089 that the largest QR symbol can hold, so the
  // failure comes from the encoder.
  const std::vector<Case> cases = {
      {"12,5", "Error: use a dot for decimals, e.g. 12.5, and no thousands separators\n"},
      {"abc", "Error: \"abc\" is not a number\n"},
      // A valid amount that makes the link too long for any symbol.
      {std::string(8000, '0') + "1", "Error: content too long to encode\n"},
  };
  for (const auto& c : cases) {
    auto r = RunWallet({"qr", c.amount}, home.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// Standard output carries the key and nothing else; the warning, the question and the progress go
// to standard error. That way a redirected export contains just the key.
TEST(WalletCommands, ExportAnswers) {
  TempDir home;
  test::WriteEncryptedWallet(home / "wallet.json");
  const std::string warning =
      "This prints your private key. Anyone who sees it owns your coins.\n"
      "Prefer `qel-wallet backup` (the encrypted file) unless you need the raw key.\n"
      "Print it? [y/N]: ";
  // err_tail is what follows the warning on standard error. It is empty when the command ends at
  // the question.
  struct Case {
    std::string name;
    ProcessOptions options;
    std::string out;
    std::string err_tail;
    int status;
  };
  // Declining, or closing the input, is a normal end with status 0. "y" and "yes" count in either
  // case and with blanks around them, but "ye" does not. Piped passphrases get three tries, so the
  // right one on the fourth line goes unused, while one from the environment gets a single try
  // because asking again would bring the same answer.
  const std::vector<Case> cases = {
      {"empty line", test::Input("\n"), "", "", 0},
      {"no", test::Input("no\n" + kPassphrase + "\n"), "", "", 0},
      {"ye", test::Input("ye\n"), "", "", 0},
      {"closed input", {}, "", "", 0},
      {"YES with spaces, piped passphrase", test::Input("  YES \n" + kPassphrase + "\n"), kKeyHex + "\n", "Unlocking...\n", 0},
      {"flag y", test::Env({{"QEL_PASSPHRASE", kPassphrase}}), kKeyHex + "\n", "Unlocking...\n", 0},
      {"two wrong, then right",
       test::Input("y\nwrong one\nwrong two\n" + kPassphrase + "\n"),
       kKeyHex + "\n",
       "Unlocking...\nWrong passphrase, try again.\nWrong passphrase, try again.\n",
       0},
      {"three wrong",
       test::Input("y\nwrong one\nwrong two\nwrong three\n" + kPassphrase + "\n"),
       "",
       "Unlocking...\nWrong passphrase, try again.\nWrong passphrase, try again.\n"
       "Error: wrong passphrase, or the wallet file is damaged\n",
       1},
      {"wrong from the environment is final",
       test::Env({{"QEL_PASSPHRASE", "wrong one"}}, "y\n"),
       "",
       "Unlocking...\nError: wrong passphrase, or the wallet file is damaged\n",
       1},
      {"input ends before the passphrase", test::Input("y\n"), "", "Error: no passphrase given (stdin closed)\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words{"export"};
    if (c.name == "flag y") words.push_back("-y");
    auto r = RunWallet(words, home.path(), c.options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    // -y skips the question but not the two lines of warning above it, so the expected text is cut
    // just before "Print it?".
    const std::string expected_err =
        (c.name == "flag y" ? warning.substr(0, warning.rfind("Print it?")) : warning) + c.err_tail;
    EXPECT_EQ(r.err, expected_err);
  }
}

TEST(WalletCommands, BackupNamingNextFreeNamesAndRefusals) {
  TempDir home;
  TempDir stick;
  test::WriteEncryptedWallet(home / "wallet.json");
  const std::string original = ReadText(home / "wallet.json");
  const std::string advice = "\nIt still needs your passphrase to open, so keep the passphrase somewhere separate.\n";

  auto r = RunWallet({"backup", stick.path().string()}, home.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<fs::path> files;
  // The file name contains the current date, so the test finds the name by listing the folder,
  // which must hold exactly one file.
  for (const auto& e : fs::directory_iterator(stick.path())) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  // The success line names the file made, not the folder typed.
  EXPECT_EQ(r.out, "Copied the encrypted wallet to " + files[0].string() + advice);
  const std::string name = files[0].filename().string();
  // Skips the "0x" and takes the first 8 hex digits of the address, so that backups of different
  // wallets can be told apart by name.
  const std::string prefix = "qel-wallet-" + kAddress.substr(2, 8) + "-";
  EXPECT_TRUE(name.starts_with(prefix)) << name;
  // The prefix has 11 + 8 + 1 = 20 characters; 10 for the date and 5 for ".json" make 35.
  EXPECT_EQ(name.size(), prefix.size() + 10 + 5) << name;  // YYYY-MM-DD.json
  EXPECT_TRUE(name.ends_with(".json"));
  EXPECT_EQ(ReadText(files[0]), original);

  // The same day into the same folder: the next free names, every earlier copy untouched.
  WriteText(files[0], "first copy");
  // Cuts off the 5 characters of ".json", because the number goes before the extension: the second
  // copy ends in "-2.json".
  const std::string stem = files[0].string().substr(0, files[0].string().size() - 5);
  // Numbering starts at 2, the plain name being the first copy. Each round finds one more name
  // taken.
  for (const std::string suffix : {"-2", "-3"}) {
    auto again = RunWallet({"backup", stick.path().string()}, home.path());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "Copied the encrypted wallet to " + stem + suffix + ".json" + advice);
    EXPECT_EQ(ReadText(stem + suffix + ".json"), original);
  }
  // The marker text written over the first copy is still there, so neither later backup touched
  // that file.
  EXPECT_EQ(ReadText(files[0]), "first copy");

  // A named file target: made once, then refused rather than overwritten.
  auto named = RunWallet({"backup", (stick / "copy.json").string()}, home.path());
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, "Copied the encrypted wallet to " + (stick / "copy.json").string() + advice);
  EXPECT_EQ(ReadText(stick / "copy.json"), original);
  WriteText(stick / "copy.json", "kept");
  // A file named by the user is not given a number as in a folder: the command refuses, and the
  // marker text shows that the file was left alone.
  auto onto = RunWallet({"backup", (stick / "copy.json").string()}, home.path());
  EXPECT_EQ(onto.status, 1);
  EXPECT_EQ(onto.err, "Error: " + (stick / "copy.json").string() + " already exists\n");
  EXPECT_EQ(ReadText(stick / "copy.json"), "kept");

  // Folders that are not there (a stick that is not mounted) are named as missing.
  const struct {
    // Joining with "" leaves a slash at the end, which asks for a folder; the message names that
    // folder without the slash. The last target leads through copy.json, which exists but is a
    // file, so it gets a different sentence.
    std::string target;
    std::string error;
  } missing[] = {
      {(stick / "gone" / "").string(), "the folder " + (stick / "gone").string() + " does not exist"},
      {(stick / "gone" / "copy.json").string(), "the folder " + (stick / "gone").string() + " does not exist"},
      {(stick / "copy.json" / "x.json").string(), (stick / "copy.json").string() + " is not a folder"},
  };
  for (const auto& m : missing) {
    auto refused = RunWallet({"backup", m.target}, home.path());
    EXPECT_EQ(refused.status, 1) << m.target;
    EXPECT_EQ(refused.out, "") << m.target;
    EXPECT_EQ(refused.err, "Error: " + m.error + "\n") << m.target;
  }
  // A backup must not create the missing folder: on an unmounted stick's path the copy would land
  // on the computer's own disk.
  EXPECT_FALSE(fs::exists(stick / "gone"));
}

TEST(WalletCommands, EncryptOnAnEncryptedWalletAsksNothing) {
  TempDir home;
  test::WriteEncryptedWallet(home / "wallet.json");
  const std::string before = ReadText(home / "wallet.json");
  // No passphrase and no input are supplied, so any prompt would make the command fail. Having
  // nothing to do counts as success, with status 0.
  auto r = RunWallet({"encrypt"}, home.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "That wallet already has a passphrase. To change it: qel-wallet passwd\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadText(home / "wallet.json"), before);
}

// passwd on a plaintext wallet gives it a passphrase exactly as encrypt does.
TEST(WalletCommands, PasswdOnAPlaintextWalletEncryptsIt) {
  TempDir home;
  const fs::path wallet = home / "wallet.json";
  test::WritePlaintextWallet(wallet);
  const std::string plaintext = ReadText(wallet);
  // Just the new passphrase and its repeat: a plaintext wallet has no old one to ask for.
  auto r = RunWallet({"passwd"}, home.path(), test::Input("new passphrase\nnew passphrase\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Warning: " + wallet.string() +
                       " has no passphrase. Anyone who reads that file can spend\n"
                       "  your coins. Add one with: qel-wallet encrypt\n\n"
                       "Now the new passphrase.\nEncrypting...\n");
  EXPECT_EQ(r.out, "Encrypted " + wallet.string() + "\n\nThe old unencrypted file is now " + wallet.string() +
                       ".plaintext-backup.\nCheck you can unlock the new one (qel-wallet export), then delete "
                       "that backup.\n");
  // The old file is kept byte for byte under the new name, so the key stays readable without a
  // passphrase until the user deletes it.
  EXPECT_EQ(ReadText(wallet.string() + ".plaintext-backup"), plaintext);
  auto json = RunWallet({"address", "--json"}, home.path());
  EXPECT_NE(json.out.find("\"encrypted\": true"), std::string::npos) << json.out;
}

TEST(WalletCommands, PasswdChangesThePassphrase) {
  TempDir home;
  const fs::path wallet = home / "wallet.json";
  test::WriteEncryptedWallet(wallet);
  // The lines are read in the order old passphrase, new one, repeat.
  auto r = RunWallet({"passwd"}, home.path(), test::Input(kPassphrase + "\nnew passphrase\nnew passphrase\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Unlocking...\nNow the new passphrase.\nEncrypting...\n");
  EXPECT_EQ(r.out, "Passphrase changed for " + wallet.string() +
                       "\nBackups you made earlier still open with the OLD passphrase.\n");
  // The file replaced here was already encrypted, so no plaintext copy is made, and no ".new" file
  // may remain beside the wallet after success.
  EXPECT_FALSE(fs::exists(wallet.string() + ".plaintext-backup"));
  EXPECT_FALSE(fs::exists(wallet.string() + ".new"));
  // Taking the old passphrase from the environment makes its failure final, so the command ends
  // without asking again.
  auto old = RunWallet({"export", "-y"}, home.path(), test::Env({{"QEL_PASSPHRASE", kPassphrase}}));
  EXPECT_EQ(old.status, 1);
  EXPECT_TRUE(old.err.ends_with("Error: wrong passphrase, or the wallet file is damaged\n")) << old.err;
}

TEST(WalletCommands, WalletsWithAndWithoutFiles) {
  TempDir home;
  auto none = RunWallet({"wallets"}, home.path());
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "No wallet files in " + home.path().string() + "\n");
  // In JSON form an empty list is written as null and not as [], so a program reading it has to
  // accept both null and an array.
  auto none_json = RunWallet({"wallets", "--json"}, home.path());
  EXPECT_EQ(none_json.out, "null\n");

  // Four .json files, of which two are wallets. The other two must be passed over without a
  // message, the program's own wallet-config.json among them.
  test::WriteEncryptedWallet(home / "wallet.json");
  test::WritePlaintextWallet(home / "a-plain.json");
  WriteText(home / "notes.json", "{\"a\": 1}");
  WriteText(home / "wallet-config.json", "{}");
  auto some = RunWallet({"wallets"}, home.path());
  // a-plain.json comes before wallet.json although it was written later, and the JSON checks below
  // rely on the same order.
  EXPECT_EQ(some.out, kAddress + "  " + (home / "a-plain.json").string() + "  (NO PASSPHRASE)\n" + kAddress + "  " +
                          (home / "wallet.json").string() + "  (encrypted)\n");
  auto json = RunWallet({"wallets", "--json"}, home.path());
  auto list = util::ParseJSON(json.out);
  ASSERT_TRUE(list && list->is_array()) << json.out;
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0]["encrypted"], false);
  EXPECT_EQ((*list)[1]["path"], (home / "wallet.json").string());
}

}  // namespace
}  // namespace qel::cli
