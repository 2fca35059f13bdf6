// The Windows program's command line as a user runs it: the real qel-wallet.exe under Wine
// (QEL_TEST_WALLET, started through QEL_TEST_LAUNCHER) against the test node on 127.0.0.1, beside
// the Linux program of this build. Whatever the two print to standard output for the same words is
// compared byte for byte, and each opens the files the other wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/wallet_fixture.h"
#include "core/address.h"
#include "support/process.h"
#include "testnode/testnode.h"
#include "util/json.h"

namespace qel::cli {
namespace {

namespace fs = std::filesystem;
using qel::test::ProcessOptions;
using qel::test::ProcessResult;
using qel::test::ReadText;
using qel::test::TempDir;
using test::kAddress;
using test::kKeyHex;
using test::kPassphrase;

constexpr std::uint64_t kCoin = 100000000;
const std::string kTo = "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf";
const std::string kWatch = "0xabcdefabcdefabcdefabcdefabcdefabcdefabcd";
const std::string kMiner = "0x5555555555555555555555555555555555555555";

ProcessOptions With(std::map<std::string, std::optional<std::string>> env, std::optional<std::string> input = {}) {
  ProcessOptions options = test::Env(std::move(env), std::move(input));
  options.env.try_emplace("TZ", "UTC0");
  options.timeout_seconds = 180;  // Wine on a loaded machine
  return options;
}

class WindowsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* exe = std::getenv("QEL_TEST_WALLET");
    ASSERT_TRUE(exe && std::string(exe).ends_with(".exe"))
        << "QEL_TEST_WALLET must name qel-wallet.exe (make test-windows sets it)";
  }

  // The Windows program (through the launcher) and the Linux one, in a data folder. The Windows
  // program is given the folder as Windows names it: Wine's drive Z: is the Linux root.
  static ProcessResult Win(const std::vector<std::string>& words, const fs::path& home, ProcessOptions options = With({})) {
    if (!home.empty()) options.env.try_emplace("QEL_HOME", OnDriveZ(home));
    return qel::test::RunWallet(words, {}, std::move(options));
  }
  static std::string OnDriveZ(const fs::path& path) {
    std::string drive = "Z:" + path.string();
    std::replace(drive.begin(), drive.end(), '/', '\\');
    return drive;
  }
  // A -json reply without its "path", which each system writes its own way.
  static util::Json WithoutPath(const ProcessResult& r) {
    auto j = util::ParseJSON(r.out);
    if (!j) return util::Json("not JSON: " + r.out);
    j->erase("path");
    return *j;
  }
  static ProcessResult Lin(const std::vector<std::string>& words, const fs::path& home, ProcessOptions options = With({})) {
    std::vector<std::string> argv{QEL_WALLET_BIN};
    argv.insert(argv.end(), words.begin(), words.end());
    if (!home.empty()) options.env.try_emplace("QEL_HOME", home.string());
    options.env.try_emplace("QEL_PASSPHRASE", std::nullopt);
    options.env.try_emplace("QEL_NETWORK", std::nullopt);
    return qel::test::Run(argv, options);
  }
  static std::string AddressIn(const ProcessResult& r) {
    auto j = util::ParseJSON(r.out);
    return j && j->contains("address") ? (*j)["address"].get<std::string>() : "";
  }
};

TEST_F(WindowsProgram, VersionHelpAndTheWindowsTexts) {
  TempDir home;
  auto version = Win({"version"}, home.path());
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, "QELcoinWallet Windows V1.2\n");

  // The usage names the data folder in use: with no QEL_HOME, the one under %APPDATA%.
  auto help = Win({"help"}, {});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_NE(help.out.find("%APPDATA%\\QEL"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("(default %APPDATA%\\QEL\\wallet.json)"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("~/.qel"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find('\r'), std::string::npos) << "standard output must keep LF line ends";

  auto backup = Win({"help", "backup"}, home.path());
  EXPECT_EQ(backup.status, 0) << backup.err;
  EXPECT_NE(backup.out.find("E:\\"), std::string::npos) << backup.out;
  EXPECT_EQ(backup.out.find("/media/"), std::string::npos) << backup.out;
}

// A key file made by either program opens in the other, and both print the same JSON for it.
TEST_F(WindowsProgram, KeyFilesOpenOnBothSystems) {
  TempDir win_home;
  auto made = Win({"new"}, win_home.path(), With({{"QEL_PASSPHRASE", "a good passphrase"}}));
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_TRUE(fs::exists(win_home / "wallet.json"));
  const std::string text = ReadText(win_home / "wallet.json");
  EXPECT_EQ(text.find('\r'), std::string::npos) << "key files keep LF line ends";
  EXPECT_NE(text.find("\"qel-wallet (windows)\""), std::string::npos) << text;
  auto win_address = Win({"-json", "address"}, win_home.path());
  auto lin_address = Lin({"-json", "address"}, win_home.path());
  ASSERT_EQ(win_address.status, 0) << win_address.err;
  EXPECT_EQ(WithoutPath(win_address), WithoutPath(lin_address));
  EXPECT_EQ(util::ParseJSON(win_address.out).value_or(util::Json())["path"], OnDriveZ(win_home / "wallet.json"));
  EXPECT_TRUE(AddressIn(win_address).starts_with("0x")) << win_address.out;
  // The Linux program unlocks what the Windows one encrypted.
  auto exported = Lin({"-y", "export"}, win_home.path(), With({{"QEL_PASSPHRASE", "a good passphrase"}}));
  EXPECT_EQ(exported.status, 0) << exported.err;

  // The other way round, with the key given on standard input to the Windows program's import.
  TempDir imported;
  auto r = Win({"import", "-"}, imported.path(), With({{"QEL_PASSPHRASE", kPassphrase}}, kKeyHex + "\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(AddressIn(Lin({"-json", "address"}, imported.path())), kAddress);
  TempDir lin_home;
  test::WriteEncryptedWallet(lin_home / "wallet.json");
  auto win_export = Win({"-y", "export"}, lin_home.path(), With({{"QEL_PASSPHRASE", kPassphrase}}));
  auto lin_export = Lin({"-y", "export"}, lin_home.path(), With({{"QEL_PASSPHRASE", kPassphrase}}));
  EXPECT_EQ(win_export.status, 0) << win_export.err;
  EXPECT_NE(win_export.out.find(kKeyHex), std::string::npos);
  EXPECT_EQ(win_export.out, lin_export.out);
}

class WindowsProgramWithNode : public WindowsProgram {
 protected:
  void SetUp() override {
    WindowsProgram::SetUp();
    node_.BuildChain(300, {.Miner = *core::ParseAddress(kMiner), .Watch = *core::ParseAddress(kWatch)});
    ASSERT_TRUE(node_.Start());
    test::WriteEncryptedWallet(home_ / "wallet.json");
    node_.Fund(*core::ParseAddress(kAddress), 5 * kCoin);
  }
  std::vector<std::string> OnNode(std::vector<std::string> words) const {
    words.push_back("-node=" + node_.RPCURL());
    return words;
  }
  testnode::TestNode node_;
  TempDir home_;
};

TEST_F(WindowsProgramWithNode, BalanceAndHistoryAnswerAsOnLinux) {
  for (const auto& words : {std::vector<std::string>{"balance"}, {"-json", "balance"}, {"history", kWatch}}) {
    auto win = Win(OnNode(words), home_.path());
    auto lin = Lin(OnNode(words), home_.path());
    EXPECT_EQ(win.status, 0) << win.err;
    EXPECT_EQ(win.out, lin.out) << words.back();
  }

  // The whole chain: the Windows program writes the cache, the Linux one continues from it, and
  // the other way round in a fresh folder.
  const fs::path cache = home_ / "cache" / ("history-mainnet-" + kWatch.substr(2) + ".json");
  auto win = Win(OnNode({"-all", "history", kWatch}), home_.path());
  ASSERT_EQ(win.status, 0) << win.err;
  EXPECT_TRUE(win.err.ends_with(" (cached for next time).\n\n")) << win.err;
  ASSERT_TRUE(fs::exists(cache));
  EXPECT_EQ(ReadText(cache).find('\r'), std::string::npos);
  const auto scans = node_.RequestCount("getblocks") + node_.RequestCount("getblock");
  auto lin = Lin(OnNode({"-all", "history", kWatch}), home_.path());
  EXPECT_EQ(lin.status, 0) << lin.err;
  EXPECT_EQ(lin.out, win.out);
  EXPECT_LT(node_.RequestCount("getblocks") + node_.RequestCount("getblock") - scans, scans)
      << "the Linux program scanned again instead of reading the Windows program's cache";

  TempDir other;
  test::WriteEncryptedWallet(other / "wallet.json");
  ASSERT_EQ(Lin(OnNode({"-all", "history", kWatch}), other.path()).status, 0);
  auto win_again = Win(OnNode({"-all", "history", kWatch}), other.path());
  EXPECT_EQ(win_again.status, 0) << win_again.err;
  EXPECT_EQ(win_again.out, win.out);
}

TEST_F(WindowsProgramWithNode, SendAfterReviewAndPassphrase) {
  auto no = Win(OnNode({"send", kTo, "1.5"}), home_.path(), With({}, "n\n"));
  EXPECT_EQ(no.status, 0) << no.err;
  EXPECT_TRUE(no.out.ends_with("Cancelled. Nothing was sent.\n")) << no.out;
  EXPECT_TRUE(node_.Mempool().empty());

  // Not a terminal: the answer and then the passphrase come as lines of standard input.
  auto yes = Win(OnNode({"send", kTo, "1.5"}), home_.path(), With({}, "y\n" + kPassphrase + "\n"));
  ASSERT_EQ(yes.status, 0) << yes.err;
  EXPECT_NE(yes.out.find("  To      : " + kTo + "\n"), std::string::npos) << yes.out;
  EXPECT_NE(yes.err.find("Send this? [y/N]: "), std::string::npos) << yes.err;
  ASSERT_EQ(node_.Mempool().size(), 1u);
  EXPECT_NE(yes.out.find("Sent. Transaction "), std::string::npos) << yes.out;
}

TEST_F(WindowsProgramWithNode, SignOfflineDecodeAndBroadcastElsewhere) {
  const fs::path file = home_ / "payment.hex";
  auto signed_run = Win({"-nonce", "0", "-out", OnDriveZ(file), "-json", "sign", kTo, "0.25"}, home_.path(),
                        With({{"QEL_PASSPHRASE", kPassphrase}}));
  ASSERT_EQ(signed_run.status, 0) << signed_run.err;
  EXPECT_TRUE(node_.Requests().empty()) << "offline signing asked the node";
  auto j = util::ParseJSON(signed_run.out);
  ASSERT_TRUE(j) << signed_run.out;
  const std::string hex = (*j)["hex"];
  EXPECT_EQ(ReadText(file), hex + "\n");
  // The same key, nonce and payment sign to the same bytes on Linux (RFC 6979 nonces).
  auto lin_signed = Lin({"-nonce", "0", "-json", "sign", kTo, "0.25"}, home_.path(), With({{"QEL_PASSPHRASE", kPassphrase}}));
  EXPECT_EQ(lin_signed.out, signed_run.out);

  auto win_decoded = Win({"decode", "@" + OnDriveZ(file)}, home_.path());
  EXPECT_EQ(win_decoded.status, 0) << win_decoded.err;
  EXPECT_NE(win_decoded.out.find("  Signed : valid, for mainnet\n"), std::string::npos) << win_decoded.out;
  EXPECT_EQ(win_decoded.out, Lin({"decode", hex}, home_.path()).out);

  TempDir elsewhere;
  auto sent = Win(OnNode({"broadcast", "@" + OnDriveZ(file)}), elsewhere.path());
  ASSERT_EQ(sent.status, 0) << sent.err;
  EXPECT_TRUE(sent.out.ends_with("Sent. Transaction " + (*j)["txid"].get<std::string>() + "\n")) << sent.out;
  EXPECT_EQ(node_.Mempool().size(), 1u);
}

// backup, passwd, encrypt, export, wallets and node: each leaves files the Linux program reads.
TEST_F(WindowsProgramWithNode, KeepingTheWallet) {
  TempDir stick;
  auto backup = Win({"backup", OnDriveZ(stick.path())}, home_.path());
  ASSERT_EQ(backup.status, 0) << backup.err;
  std::vector<fs::path> copies;
  for (const auto& e : fs::directory_iterator(stick.path())) copies.push_back(e.path());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(ReadText(copies[0]), ReadText(home_ / "wallet.json"));
  EXPECT_TRUE(copies[0].filename().string().starts_with("qel-wallet-" + kAddress.substr(2, 8) + "-"));

  auto passwd = Win({"passwd"}, home_.path(), With({}, kPassphrase + "\nnew passphrase\nnew passphrase\n"));
  ASSERT_EQ(passwd.status, 0) << passwd.err;
  auto old = Lin({"-y", "export"}, home_.path(), With({{"QEL_PASSPHRASE", kPassphrase}}));
  EXPECT_EQ(old.status, 1);
  auto fresh = Lin({"-y", "export"}, home_.path(), With({{"QEL_PASSPHRASE", "new passphrase"}}));
  EXPECT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_NE(fresh.out.find(kKeyHex), std::string::npos);

  TempDir plain;
  test::WritePlaintextWallet(plain / "wallet.json");
  auto encrypt = Win({"encrypt"}, plain.path(), With({{"QEL_PASSPHRASE", "plain no more"}}));
  ASSERT_EQ(encrypt.status, 0) << encrypt.err;
  EXPECT_EQ(ReadText(plain / "wallet.json").find(kKeyHex), std::string::npos);
  EXPECT_EQ(AddressIn(Lin({"-json", "address"}, plain.path())), kAddress);

  auto win_wallets = Win({"-json", "wallets"}, plain.path());
  EXPECT_EQ(win_wallets.status, 0) << win_wallets.err;
  auto list = util::ParseJSON(win_wallets.out);
  ASSERT_TRUE(list && list->is_array() && list->size() >= 1u) << win_wallets.out;

  auto node = Win({"node", node_.RPCURL()}, home_.path());
  ASSERT_EQ(node.status, 0) << node.err;
  auto cfg = util::ParseJSON(ReadText(home_ / "wallet-config.json"));
  ASSERT_TRUE(cfg);
  EXPECT_EQ((*cfg)["node"], node_.RPCURL());
  auto lin_balance = Lin({"balance"}, home_.path());
  EXPECT_EQ(lin_balance.status, 0) << lin_balance.err;
  EXPECT_EQ(Win({"balance"}, home_.path()).out, lin_balance.out);

  // And settings the Linux program wrote lead the Windows one to the same node.
  TempDir lin_settings;
  test::WriteEncryptedWallet(lin_settings / "wallet.json");
  ASSERT_EQ(Lin({"node", node_.RPCURL()}, lin_settings.path()).status, 0);
  auto win_balance = Win({"balance"}, lin_settings.path());
  EXPECT_EQ(win_balance.status, 0) << win_balance.err;
  EXPECT_EQ(win_balance.out, lin_balance.out);
}

// Data folders the Windows way: letters outside ASCII, and a drive-letter path.
TEST_F(WindowsProgram, DataFoldersWithNonASCIILettersAndDriveLetters) {
  TempDir base;
  const fs::path accented = base.path() / fs::path(u8"Grüße Ωμέγα");
  fs::create_directories(accented);
  auto r = Win({"import", "-"}, accented, With({{"QEL_PASSPHRASE", kPassphrase}}, kKeyHex + "\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(accented / "wallet.json"));
  EXPECT_EQ(AddressIn(Win({"-json", "address"}, accented)), kAddress);
  EXPECT_EQ(AddressIn(Lin({"-json", "address"}, accented)), kAddress);

  // Wine's Z: is the Linux root.
  // Wine's Z: is the Linux root; written with forward slashes this time, which Windows takes too.
  const std::string drive = "Z:" + (base.path() / "on-z").string();
  auto z = Win({"import", "-"}, {}, With({{"QEL_HOME", drive}, {"QEL_PASSPHRASE", kPassphrase}}, kKeyHex + "\n"));
  ASSERT_EQ(z.status, 0) << z.err;
  EXPECT_TRUE(fs::exists(base / "on-z" / "wallet.json"));
  EXPECT_EQ(AddressIn(Lin({"-json", "address"}, base / "on-z")), kAddress);
}

}  // namespace
}  // namespace qel::cli
