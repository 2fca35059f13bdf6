// Wallet and settings methods through the bridge: main paths, refusals, races and interruptions.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "node_fixture.h"
#include "util/files.h"
#include "winwallet/amount.h"

namespace qel::bridge::test {
namespace {

namespace fs = std::filesystem;

// The one refusal for a path that is taken, whether by a wallet, by a folder or by the winner of a
// race.
std::string alreadyExists(const fs::path& p) {
  return p.string() + " already exists; it may hold coins, so it is never overwritten";
}

// True when the file opens with the passphrase to the key of the digit.
bool OpensWith(const fs::path& path, std::string_view pass, char digit) {
  // A failed unlock makes key empty, and the && then stops before it is dereferenced. Comparing
  // addresses proves that the file holds the expected key and not just something that opens.
  auto key = winwallet::Unlock(path, util::SecretBytes::FromString(pass));
  return key && key->EthAddress() == Key(digit).EthAddress();
}

// GoogleTest names a suite after its fixture class, so this empty class gives these tests a suite
// of their own on the shared fixture.
class WalletMethodsTest : public NodeBridgeTest {};

TEST_F(WalletMethodsTest, CreateNewAndImported) {
  const fs::path default_wallet = home.path() / "wallet.json";
  // Empty path and no wallet yet: the default wallet file.
  const util::Json state = ok("create", {{"pass", Bytes(kPass)}, {"key", ""}, {"path", ""}});
  EXPECT_EQ(state["wallet"]["path"], default_wallet.string());
  EXPECT_TRUE(state["wallet"]["exists"].get<bool>());
  EXPECT_TRUE(state["wallet"]["encrypted"].get<bool>());
  EXPECT_TRUE(fs::exists(default_wallet));
  // The bytes are kept so that the refused second create can be shown to have left the file
  // exactly as it was.
  const std::string bytes_before = qel::test::ReadText(default_wallet);
  EXPECT_EQ(error("create", {{"pass", Bytes(kPass)}, {"key", ""}, {"path", ""}}), alreadyExists(default_wallet));
  EXPECT_EQ(qel::test::ReadText(default_wallet), bytes_before);

  // An imported key, with white space around it, at a new path that becomes the open wallet.
  const fs::path imported = home.path() / "wallet-2.json";
  // Sixty-three zeros and a 5 make the 64 hex digits of a 32-byte key, the same key that Addr('5')
  // and OpensWith with '5' refer to. The spaces and the newline around it must be trimmed before
  // the length is checked.
  const util::Json after = ok("create", {{"pass", Bytes(kPass)}, {"key", "  " + std::string(63, '0') + "5\n"},
                                         {"path", imported.string()}});
  EXPECT_EQ(after["wallet"]["address"], Addr('5'));
  // The new path is also written to the settings, so the next start opens this wallet.
  EXPECT_EQ(winwallet::LoadConfig().Wallet, imported.string());
  EXPECT_TRUE(OpensWith(imported, kPass, '5'));

  const fs::path other = home.path() / "other.json";
  // "12" is valid hex but just one byte, so the length is what fails.
  EXPECT_EQ(error("create", {{"pass", Bytes(kPass)}, {"key", "12"}, {"path", other.string()}}),
            "private key must be 32 bytes of hex");
  EXPECT_EQ(error("create", {{"pass", Bytes("short")}, {"path", other.string()}}),
            "please use at least 8 characters; a few unrelated words make a good passphrase");
  // A passphrase is passed as an array of byte values, which is what Bytes() builds; a plain JSON
  // string is refused whatever its length.
  EXPECT_EQ(error("create", {{"pass", "text"}, {"path", other.string()}}), "passphrase must be sent as bytes");
  // A bad key, a short passphrase and a passphrase of the wrong type are all caught before a file
  // appears at the path.
  EXPECT_FALSE(fs::exists(other));
  // A folder is something at the path too.
  fs::create_directory(other);
  EXPECT_EQ(error("create", {{"pass", Bytes(kPass)}, {"path", other.string()}}), alreadyExists(other));
}

TEST_F(WalletMethodsTest, CreateRacingCreate) {
  const fs::path target = home.path() / "raced.json";
  // Several rounds give the two threads a chance to meet in different orders. The file is removed
  // first so that both start with a free path.
  for (int round = 0; round < 5; ++round) {
    fs::remove(target);
    util::Json replies[2];
    // The threads write to separate elements of replies, and these are read after both joins, so
    // no lock is needed.
    std::thread a([&] { replies[0] = call("create", {{"pass", Bytes("first passphrase")}, {"key", std::string(63, '0') + "3"}, {"path", target.string()}}); });
    std::thread b([&] { replies[1] = call("create", {{"pass", Bytes("second passphrase")}, {"key", std::string(63, '0') + "4"}, {"path", target.string()}}); });
    a.join();
    b.join();
    // The two flags add up as 0 or 1. A sum of 2 would mean that one wallet was reported as
    // created and then overwritten; 0 would mean that both gave up.
    const int winners = replies[0]["ok"].get<bool>() + replies[1]["ok"].get<bool>();
    ASSERT_EQ(winners, 1) << replies[0].dump() << replies[1].dump();
    const int loser = replies[0]["ok"].get<bool>() ? 1 : 0;
    // The loser gets the same message as for a file that had been there all along, even though the
    // path was free when it was called.
    EXPECT_EQ(replies[loser]["error"], alreadyExists(target));
    // The file holds the winner's key under the winner's passphrase.
    EXPECT_TRUE(loser == 1 ? OpensWith(target, "first passphrase", '3') : OpensWith(target, "second passphrase", '4'));
    // Neither thread may leave its temporary file behind, the loser included.
    EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
  }
}

// Names live in the settings file, listed with every wallet; the key file is not touched.
TEST_F(WalletMethodsTest, NameWallet) {
  const std::string first = makeWallet('1');
  const std::string second = makeWallet('2', "wallet-2.json");
  const std::string key_text = qel::test::ReadText(second);
  // The first wallet is made the open one, so naming the second shows that the path decides and
  // not the open wallet.
  ok("useWallet", {{"path", first}});

  // The name is trimmed at both ends but otherwise kept as typed, angle brackets included.
  util::Json state = ok("nameWallet", {{"path", second}, {"name", "  Savings <2>  "}});
  // Finds a wallet's entry in the reply by its path; a path that is not listed gives a null value.
  const auto listed = [&](const util::Json& st, const std::string& path) {
    for (const auto& w : st["wallets"]) if (w["path"] == path) return w;
    return util::Json();
  };
  EXPECT_EQ(listed(state, second)["name"], "Savings <2>");
  // A wallet without a name has no "name" field at all, not an empty one.
  EXPECT_FALSE(listed(state, first).contains("name"));
  EXPECT_EQ(qel::test::ReadText(second), key_text);
  EXPECT_EQ(winwallet::LoadConfig().WalletName(second), "Savings <2>");

  // An empty path names the open wallet; an empty name forgets it.
  state = ok("nameWallet", {{"path", ""}, {"name", "Daily"}});
  EXPECT_EQ(state["wallet"]["name"], "Daily");
  // A name of just white space is trimmed to nothing and so counts as empty, which removes the
  // entry for this wallet and leaves the other's alone.
  state = ok("nameWallet", {{"path", second}, {"name", " "}});
  EXPECT_FALSE(listed(state, second).contains("name"));
  EXPECT_EQ(listed(state, first)["name"], "Daily");

  // The limit is tested from both sides: 41 characters are refused here, and 40 are accepted
  // below.
  EXPECT_EQ(error("nameWallet", {{"path", second}, {"name", std::string(41, 'x')}}),
            "A wallet name has at most 40 characters.");
  // Two wallets are still listed: naming one changes its entry and does not add another.
  EXPECT_EQ(ok("nameWallet", {{"path", second}, {"name", std::string(40, 'x')}})["wallets"].size(), 2u);
  const fs::path missing = home.path() / "missing.json";
  EXPECT_EQ(error("nameWallet", {{"path", missing.string()}, {"name", "x"}}), "no file at " + missing.string());
}

TEST_F(WalletMethodsTest, UseWallet) {
  const std::string first = makeWallet('1');
  const std::string second = makeWallet('2', "second.json");
  const util::Json state = ok("useWallet", {{"path", second}});
  EXPECT_EQ(state["wallet"]["address"], Addr('2'));
  EXPECT_EQ(winwallet::LoadConfig().Wallet, second);

  const fs::path missing = home.path() / "missing.json";
  EXPECT_EQ(error("useWallet", {{"path", missing.string()}}), "no file at " + missing.string());
  const fs::path folder = home.path() / "folder.json";
  fs::create_directory(folder);
  // For a folder some message is required, but not a particular wording.
  EXPECT_NE(error("useWallet", {{"path", folder.string()}}), "");
  const fs::path junk = home.path() / "junk.json";
  qel::test::WriteText(junk, "{\"hello\": 1}");
  // The reason given is the one Inspect finds in the file, so the page sees the same explanation
  // wherever a bad file turns up.
  EXPECT_EQ(error("useWallet", {{"path", junk.string()}}), winwallet::Inspect(junk).Error);
  // Refusals leave the open wallet as it was.
  EXPECT_EQ(ok("state")["wallet"]["path"], second);

  // The open wallet's file turned into a folder between calls: a clear error, never a crash.
  fs::remove(second);
  fs::create_directory(second);
  EXPECT_EQ(ok("state")["wallet"]["path"], second);
  // Both methods have to read the key file, so both must come back with an ordinary failed reply
  // even though the path now leads to a folder.
  EXPECT_FALSE(call("export", {{"pass", Bytes(kPass)}})["ok"].get<bool>());
  EXPECT_FALSE(call("passwd", {{"old", Bytes(kPass)}, {"new", Bytes("a new passphrase")}})["ok"].get<bool>());
  // passwd writes a new file in the wallet's place when it succeeds; here the folder has to be
  // left standing.
  EXPECT_TRUE(fs::is_directory(second));

  // A settings file that cannot be written does not stop the switch.
  fs::remove(winwallet::ConfigPath());
  // A folder at the settings path makes the write fail for every user. Taking away permissions
  // would not do so for root.
  fs::create_directory(winwallet::ConfigPath());
  // Switching goes on without saved settings, unlike setFee and book, which fail in the same
  // situation (see FeeNodeNetwork).
  EXPECT_EQ(ok("useWallet", {{"path", first}})["wallet"]["address"], Addr('1'));
}

TEST_F(WalletMethodsTest, OpenWalletFile) {
  const std::string second = makeWallet('2', "second.json");
  // The fake dialog has not been given an answer yet, which counts as cancelling. The reply is
  // then bare: ok, with no result and no error.
  EXPECT_EQ(call("openWalletFile"), util::Json({{"ok", true}}));  // cancelled
  EXPECT_EQ(dialogs->calls.back(), "open Open a QEL wallet file | Wallet file (*.json)|*.json|All files (*.*)|*.*");
  dialogs->answer = second;
  EXPECT_EQ(ok("openWalletFile")["wallet"]["address"], Addr('2'));
  dialogs->answer = util::fail("the dialog could not open");
  EXPECT_EQ(error("openWalletFile"), "the dialog could not open");
}

TEST_F(WalletMethodsTest, NewWalletPath) {
  // The wallet-N.json numbers that are taken, and the number that should be proposed next.
  struct Case {
    std::vector<int> existing;
    int proposed;
  };
  // Numbers start at 2 and the lowest free one wins, so gaps are filled: with 3 taken the answer
  // is 2, with 2 and 4 taken it is 3, and with 2 and 3 taken it is 4.
  for (const Case& c : {Case{{}, 2}, Case{{2, 3}, 4}, Case{{3}, 2}, Case{{2, 4}, 3}}) {
    // Clears what the case before left behind, so that only this case's files count.
    for (int n = 2; n < 100; ++n) fs::remove(home.path() / ("wallet-" + std::to_string(n) + ".json"));
    // The content is no wallet at all; a file with that name is enough to make the number count as
    // taken.
    for (int n : c.existing) qel::test::WriteText(home.path() / ("wallet-" + std::to_string(n) + ".json"), "x");
    EXPECT_EQ(ok("newWalletPath"), (home.path() / ("wallet-" + std::to_string(c.proposed) + ".json")).string());
  }
  // With 2 to 99 taken, that is 98 files, the method gives up instead of trying wallet-100.json.
  for (int n = 2; n < 100; ++n) qel::test::WriteText(home.path() / ("wallet-" + std::to_string(n) + ".json"), "x");
  EXPECT_EQ(error("newWalletPath"), "too many wallet files");
}

TEST_F(WalletMethodsTest, PasswdAndExport) {
  const std::string path = makeWallet('1');
  // The old passphrase is right here, so the length of the new one is the reason for the refusal.
  EXPECT_EQ(error("passwd", {{"old", Bytes(kPass)}, {"new", Bytes("short")}}),
            "please use at least 8 characters; a few unrelated words make a good passphrase");
  EXPECT_EQ(error("passwd", {{"old", Bytes("wrong one")}, {"new", Bytes("a new passphrase")}}),
            "wrong passphrase, or the wallet file is damaged");
  ok("passwd", {{"old", Bytes(kPass)}, {"new", Bytes("a new passphrase")}});
  EXPECT_TRUE(OpensWith(path, "a new passphrase", '1'));
  // A plaintext backup belongs to the change from an unencrypted file, tested below. This wallet
  // was encrypted before, so none may appear.
  EXPECT_FALSE(fs::exists(path + ".plaintext-backup"));

  EXPECT_EQ(error("export", {{"pass", Bytes(kPass)}}), "wrong passphrase, or the wallet file is damaged");
  // The key comes back as 64 hex digits without 0x, a form that create accepts again.
  EXPECT_EQ(ok("export", {{"pass", Bytes("a new passphrase")}}), util::Json({{"key", std::string(63, '0') + "1"}}));
}

TEST_F(WalletMethodsTest, PasswdOnPlaintextWalletKeepsBackup) {
  const fs::path path = home.path() / "wallet.json";
  const std::string plain = R"({"private_key":"0x)" + std::string(63, '0') + "1\"}";
  qel::test::WriteText(path, plain);
  // An unencrypted wallet has no old passphrase, so an empty byte array stands in for it.
  const util::Json state = ok("passwd", {{"old", util::Json::array()}, {"new", Bytes("a new passphrase")}});
  EXPECT_TRUE(state["wallet"]["encrypted"].get<bool>());
  EXPECT_TRUE(OpensWith(path, "a new passphrase", '1'));
  // The backup is the old file byte for byte, so the key in it can still be read without a
  // passphrase.
  EXPECT_EQ(qel::test::ReadText(path.string() + ".plaintext-backup"), plain);
}

// passwd stopped at every step of its file writes, as a crash (child process) would stop it:
// the wallet always opens with the old or the new passphrase.
TEST_F(WalletMethodsTest, PasswdInterrupted) {
  const fs::path path = makeWallet('1');
  const util::Json params = {{"old", Bytes(kPass)}, {"new", Bytes("a new passphrase")}};
  // The test runs in two passes. The first lets passwd finish and counts its file steps; the
  // second repeats it once per step and ends the process just before that step.
  int steps = 0;
  {
    const std::string before = qel::test::ReadText(path);
    // The hook is called ahead of each step of a save, and returning true lets the step go on. The
    // counter is raised before the comparison, so the result is true from the first call and
    // nothing is disturbed.
    util::SetSaveFaultHookForTesting([&](util::SaveStep, const fs::path&) { return ++steps > 0; });
    ok("passwd", params);
    util::SetSaveFaultHookForTesting(nullptr);
    // The counting pass really changed the passphrase, so the old file is put back before the
    // rounds begin.
    fs::remove(path);
    qel::test::WriteText(path, before);
  }
  // With no steps counted the loop below would run zero rounds and the test would pass without
  // testing anything.
  ASSERT_GT(steps, 0);
  const std::string original = qel::test::ReadText(path);
  for (int stop = 0; stop < steps; ++stop) {
    SCOPED_TRACE("crash before step " + std::to_string(stop));
    // Each round starts from the same original file. The ".new" file that an earlier interrupted
    // round may have left is removed too, so that rounds do not affect one another.
    fs::remove(path);
    fs::remove(path.string() + ".new");
    qel::test::WriteText(path, original);
    node->Stop();  // no server threads while the process forks
    // The child gets a copy of the process with just the calling thread. It shares the files on
    // disk with the parent but not the memory, so the hook it sets is gone when it ends.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int seen = 0;
      util::SetSaveFaultHookForTesting([&](util::SaveStep, const fs::path&) {
        // seen counts from 0, so with stop at 0 the child ends before the first step, and with
        // stop at steps - 1 before the last. _exit skips destructors and exit handlers, so no
        // cleanup code runs, much as in a crash.
        if (seen++ == stop) ::_exit(0);
        return true;
      });
      (void)call("passwd", params);
      ::_exit(0);
    }
    int status = 0;
    // The parent waits for the child to end before it looks at the file; otherwise it could read
    // it in the middle of a step.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const bool old_pass = OpensWith(path, kPass, '1');
    const bool new_pass = OpensWith(path, "a new passphrase", '1');
    // Which passphrase works depends on how far the child got, so either will do. If neither
    // opened the file, the key would be lost.
    EXPECT_TRUE(old_pass || new_pass);
    // Running it again from whichever passphrase works finishes the change.
    ok("passwd", {{"old", Bytes(old_pass ? kPass : "a new passphrase")}, {"new", Bytes("a third passphrase")}});
    // The second run meets whatever temporary files the interrupted one left, and they must not
    // get in its way.
    EXPECT_TRUE(OpensWith(path, "a third passphrase", '1'));
  }
}

TEST_F(WalletMethodsTest, Backup) {
  const std::string path = makeWallet('1');
  EXPECT_EQ(call("backup"), util::Json({{"ok", true}}));  // cancelled
  EXPECT_EQ(dialogs->calls.back(),
            "save Back up wallet file | " + winwallet::BackupName(path) + " | Wallet file (*.json)|*.json");
  const fs::path copy = home.path() / "copy.json";
  dialogs->answer = copy.string();
  EXPECT_EQ(ok("backup"), copy.string());
  // The backup is a plain copy of the encrypted file, so it opens with the passphrase the wallet
  // had at that time.
  EXPECT_EQ(qel::test::ReadText(copy), qel::test::ReadText(path));
  // The dialog still answers with the same path, where the first copy now lies; a backup does not
  // replace a file.
  EXPECT_NE(error("backup").find("already exists"), std::string::npos);
}

TEST_F(WalletMethodsTest, AddressBook) {
  const std::string a = Addr('1'), b = Addr('2');
  std::string upper_b = "0x" + b.substr(2);
  // toupper also turns the "x" of the prefix into "X", so it is put back below. What remains is
  // the same address with its digits in capitals.
  for (char& c : upper_b) c = static_cast<char>(std::toupper(c));
  upper_b[1] = 'x';

  // A bad address gets the send page's words, not a second wording of the same mistake.
  for (const std::string& bad : std::vector<std::string>{"0x1234", "0x" + std::string(40, '0'), "not an address"}) {
    // The same bad input goes through both methods and the two messages are compared, so a change
    // of wording in just one of them fails here.
    EXPECT_EQ(error("book", {{"op", "add"}, {"name", "x"}, {"address", bad}}), error("checkAddress", {{"address", bad}}))
        << bad;
  }

  util::Json state = ok("book", {{"op", "add"}, {"name", "  "}, {"address", b}});
  ASSERT_EQ(state["book"].size(), 1u);
  // A blank name is replaced by the first ten characters of the address, 0x and eight digits,
  // followed by an ellipsis.
  EXPECT_EQ(state["book"][0]["name"], b.substr(0, 10) + "\u2026");
  // size() counts bytes, and the ellipsis takes three of them in UTF-8: 13 bytes for 11
  // characters.
  EXPECT_EQ(util::Json(state["book"][0]["name"]).get<std::string>().size(), 10u + 3u);  // eleven characters
  ok("book", {{"op", "add"}, {"name", "Alice"}, {"address", a}});
  // The address is brought to lower case before it is looked up, so this renames the existing
  // entry for b. Were the capitals compared as they are, the book would have three entries.
  state = ok("book", {{"op", "add"}, {"name", " Bob "}, {"address", upper_b}});
  ASSERT_EQ(state["book"].size(), 2u);
  // Alice comes first although the entry for b was made before hers, so the list does not keep the
  // order in which addresses were first added.
  EXPECT_EQ(state["book"][0]["name"], "Alice");
  EXPECT_EQ(state["book"][1], util::Json({{"name", "Bob"}, {"address", b}}));

  // Removing an address that is not in the book succeeds and changes nothing.
  state = ok("book", {{"op", "remove"}, {"address", Addr('7')}});
  EXPECT_EQ(state["book"].size(), 2u);
  state = ok("book", {{"op", "remove"}, {"address", a}});
  ASSERT_EQ(state["book"].size(), 1u);
  const auto saved = winwallet::LoadConfig().Book;
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].Name, "Bob");

  // The book wants the bare address, whereas checkAddress also takes a qel: link, so the two do
  // differ here.
  EXPECT_EQ(error("book", {{"op", "add"}, {"address", "qel:" + a}}), "a QEL address is 0x followed by 40 hex characters");
  EXPECT_NE(error("book", {{"op", "add"}, {"address", "0x12"}}), "");
}

TEST_F(WalletMethodsTest, FeeNodeNetwork) {
  // The minimum is read from the app, not written out here, so the test holds for whatever value
  // the app uses.
  const std::string min_fee = ok("state")["min_fee"];
  const std::uint64_t min_units = *winwallet::ParseAmount(min_fee);
  EXPECT_EQ(ok("setFee", {{"fee", min_fee}})["fee"], min_fee);
  // One unit below the minimum is refused, while the minimum itself was accepted just above.
  EXPECT_EQ(error("setFee", {{"fee", winwallet::FormatAmount(min_units - 1)}}), "the minimum fee is " + min_fee + " QEL");
  EXPECT_EQ(ok("setFee", {{"fee", "0.50"}})["fee"], "0.5");
  EXPECT_EQ(winwallet::LoadConfig().Fee, "0.5");
  EXPECT_NE(error("setFee", {{"fee", "abc"}}), "");

  EXPECT_EQ(ok("setNode", {{"url", "127.0.0.1:9/"}})["node"], "http://127.0.0.1:9");
  EXPECT_EQ(winwallet::LoadConfig().Node, "http://127.0.0.1:9");
  EXPECT_NE(error("setNode", {{"url", "ftp://x"}}), "");

  EXPECT_EQ(error("setNetwork", {{"name", "testnet"}}), "this wallet is for mainnet only (asked for \"testnet\")");
  EXPECT_EQ(ok("setNetwork", {{"name", "mainnet"}})["network"], "mainnet");

  // Settings that cannot be saved fail the call.
  fs::remove(winwallet::ConfigPath());
  // With a folder in place of the settings file the new values cannot be stored, and here the
  // caller has to be told, since storing them is what the call is for.
  fs::create_directory(winwallet::ConfigPath());
  EXPECT_NE(error("setFee", {{"fee", "1"}}), "");
  EXPECT_NE(error("book", {{"op", "add"}, {"address", Addr('1')}}), "");
}

TEST_F(WalletMethodsTest, TestNode) {
  // The log is cleared so that the getinfo count below covers this one call and nothing from the
  // setup.
  node->ClearLog();
  const util::Json r = ok("testNode", {{"url", node->RPCURL() + "/"}});
  EXPECT_EQ(r["url"], node->RPCURL());
  EXPECT_EQ(r["info"]["network"], "mainnet");
  EXPECT_FALSE(r["insecure"].get<bool>());
  // The time depends on the machine, so it gets a generous upper limit and no expected value.
  EXPECT_LT(r["ms"].get<std::int64_t>(), 5000);
  EXPECT_EQ(node->RequestCount("getinfo"), 1u);
  // Nothing changed.
  EXPECT_EQ(ok("state")["node"], node->RPCURL());

  // An unreachable node (a port nobody listens on) fails; so does a bad URL.
  testnode::TestNode gone;
  ASSERT_TRUE(gone.Start());
  // Starting a node and stopping it again yields a port that was free a moment ago. The URL is
  // read while the node still runs.
  const std::string gone_url = gone.RPCURL();
  gone.Stop();
  EXPECT_NE(error("testNode", {{"url", gone_url}}), "");
  EXPECT_NE(error("testNode", {{"url", "ftp://x"}}), "");
}

}  // namespace
}  // namespace qel::bridge::test
