// The Windows installer as a user runs it: qel-wallet-<version>-setup.exe (QEL_TEST_INSTALLER)
// installed silently (/S) under Wine (through QEL_TEST_LAUNCHER) and checked where Windows looks
// for each piece: the program folder, the user's Start menu and the user's registry. Then the
// silent uninstall: the program, the shortcut and the keys go; a wallet in the data folder and the
// keys beside the installer's stay.
//
// The runs share scripts/wine-run.sh's Wine prefix and leave it as they found it: one at a time (a
// lock in the prefix's temporary folder), a killed run's leftovers removed first, and the uninstall
// (or, when that fails, a forced removal) at the end of every run, whatever its checks found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/wallet_fixture.h"
#include "support/browser_session.h"
#include "support/process.h"

namespace qel::cli {
namespace {

namespace fs = std::filesystem;
using qel::test::ProcessOptions;
using qel::test::ProcessResult;
using qel::test::ReadText;
using qel::test::TempDir;

const std::string kClassKey = R"(HKCU\Software\Classes\qel)";
const std::string kUninstallParent = R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall)";
const std::string kUninstallKey = kUninstallParent + R"(\qel-wallet)";
// Keys beside the installer's, which its uninstaller must leave alone.
const std::string kClassNeighbour = R"(HKCU\Software\Classes\qel-installer-test)";
const std::string kUninstallNeighbour = kUninstallParent + R"(\qel-installer-test)";
const std::string kTestWallet = "installer-test-wallet.json";

// Runs a Windows program (or one of Wine's own, such as reg) under Wine.
ProcessResult Wine(std::vector<std::string> argv) {
  argv.insert(argv.begin(), std::getenv("QEL_TEST_LAUNCHER"));
  ProcessOptions options;
  // No winemenubuilder: it would copy the Start menu shortcut and the link handler into this Linux
  // user's desktop menus. The English locale gives reg's "(Default)" and messages.
  options.env = {{"WINEDLLOVERRIDES", "mscoree,mshtml,winemenubuilder.exe="},
                 {"LC_ALL", "C.UTF-8"},
                 {"LANG", "C.UTF-8"}};
  options.timeout_seconds = 300;  // Wine on a loaded machine
  return qel::test::Run(argv, options);
}

std::string TrimLine(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::istringstream in(text);
  for (std::string piece; std::getline(in, piece, separator);) pieces.push_back(TrimLine(piece));
  return pieces;
}

struct RegValue {
  std::string type;
  std::string data;
  bool operator==(const RegValue&) const = default;
};
std::ostream& operator<<(std::ostream& out, const RegValue& v) { return out << v.type << " [" << v.data << "]"; }

struct RegKey {
  std::map<std::string, RegValue> values;  // the default value is "(Default)"
  int subkeys = 0;
};

// One key as `reg query` lists it; nullopt when there is no such key.
std::optional<RegKey> QueryKey(const std::string& key) {
  const ProcessResult r = Wine({"reg", "query", key});
  if (r.status != 0) {
    if ((r.out + r.err).find("Unable to find the specified registry key") == std::string::npos) {
      ADD_FAILURE() << "reg query " << key << " failed (" << r.status << "): " << r.out << r.err;
    }
    return std::nullopt;
  }
  RegKey found;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    line = TrimLine(line);
    if (line.starts_with("HKEY_")) {
      ++found.subkeys;  // the key itself, then each subkey
      continue;
    }
    // "    <name>    <type>    <data>": names and data may hold single spaces.
    if (!line.starts_with("    ")) continue;
    line.erase(0, 4);
    const auto type_at = line.find("    REG_");
    if (type_at == std::string::npos) continue;
    const std::string rest = line.substr(type_at + 4);
    const auto data_at = rest.find("    ");
    found.values[line.substr(0, type_at)] = {rest.substr(0, data_at),
                                             data_at == std::string::npos ? "" : rest.substr(data_at + 4)};
  }
  found.subkeys = std::max(0, found.subkeys - 1);
  return found;
}

// The target, arguments and working folder of a .lnk file (the Shell Link binary format: a header,
// the target's item-ID list, the link info with the target's local path, then counted strings).
struct ShellLink {
  std::string target, arguments, working_dir;
};
std::optional<ShellLink> ReadShellLink(const std::string& bytes) {
  auto u16 = [&](std::size_t at) -> std::uint32_t {
    return at + 2 <= bytes.size() ? static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8
                                  : 0;
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  constexpr std::string_view kLinkClsid("\x01\x14\x02\x00\x00\x00\x00\x00\xc0\x00\x00\x00\x00\x00\x00\x46", 16);
  if (bytes.size() < 0x4C || u32(0) != 0x4C || bytes.compare(4, 16, kLinkClsid) != 0) return std::nullopt;
  const std::uint32_t flags = u32(0x14);
  std::size_t at = 0x4C;
  if (flags & 0x01) at += 2 + u16(at);  // HasLinkTargetIDList
  ShellLink link;
  if (flags & 0x02) {  // HasLinkInfo: the local base path is an ANSI text ending in a zero
    const std::uint32_t size = u32(at);
    if (u32(at + 8) & 0x01 && at + size <= bytes.size() && u32(at + 16) < size && u32(at + 24) < size) {
      link.target = bytes.c_str() + at + u32(at + 16);
      link.target += bytes.c_str() + at + u32(at + 24);  // the common path suffix, mostly empty
    }
    at += size;
  }
  // The counted strings in order: name, relative path, working folder, arguments, icon location.
  std::string* into[] = {nullptr, nullptr, &link.working_dir, &link.arguments, nullptr};
  const bool unicode = flags & 0x80;
  for (int i = 0; i < 5; ++i) {
    if (!(flags & (0x04u << i))) continue;
    const std::uint32_t count = u16(at);
    at += 2;
    if (at + (unicode ? 2 * count : count) > bytes.size()) return std::nullopt;
    std::string text;
    for (std::uint32_t c = 0; c < count; ++c) {
      const std::uint32_t ch = unicode ? u16(at + 2 * c) : static_cast<std::uint8_t>(bytes[at + c]);
      if (ch == 0) break;  // some writers count a final zero
      text += ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    at += unicode ? 2 * count : count;
    if (into[i]) *into[i] = text;
  }
  return link;
}

class WindowsInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"QEL_TEST_INSTALLER", "QEL_TEST_WALLET", "QEL_TEST_LAUNCHER"}) {
      const char* value = std::getenv(name);
      ASSERT_TRUE(value && fs::exists(value))
          << name << " must name an existing file (make test-windows sets QEL_TEST_INSTALLER to "
          << "the setup program, QEL_TEST_WALLET to the program it packs, QEL_TEST_LAUNCHER to wine-run.sh)";
    }
    installer_ = std::getenv("QEL_TEST_INSTALLER");
    packed_ = std::getenv("QEL_TEST_WALLET");

    // This user's folders as Windows programs see them, and where they are on Linux.
    const auto folders = Split(Wine({"cmd", "/c", "echo %LOCALAPPDATA%^|%APPDATA%^|%TEMP%"}).out, '|');
    ASSERT_EQ(folders.size(), 3u) << "could not ask Wine for the user's folders";
    const std::string local = folders[0], roaming = folders[1];
    install_dir_win_ = local + R"(\Programs\QEL Wallet)";
    const auto paths = Split(Wine({"winepath", "-u", local, roaming, folders[2], install_dir_win_}).out, '\n');
    ASSERT_GE(paths.size(), 4u) << "winepath failed";
    local_programs_ = fs::path(paths[0]) / "Programs";
    data_dir_ = fs::path(paths[1]) / "QEL";
    shortcut_ = fs::path(paths[1]) / "Microsoft/Windows/Start Menu/Programs/QEL Wallet.lnk";
    install_dir_ = paths[3];

    lock_ = ::open((fs::path(paths[2]) / "qel-wallet-installer-test.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock_, 0) << "could not open the lock file in Wine's temporary folder";
    ASSERT_EQ(::flock(lock_, LOCK_EX), 0);

    RemoveInstall();  // what a killed run may have left
    fs::remove(data_dir_ / kTestWallet);
    had_local_programs_ = fs::exists(local_programs_);
    had_data_dir_ = fs::exists(data_dir_);
    had_uninstall_parent_ = QueryKey(kUninstallParent).has_value();
    ASSERT_EQ(Wine({"reg", "add", kClassNeighbour, "/ve", "/d", "not the wallet's", "/f"}).status, 0);
    ASSERT_EQ(Wine({"reg", "add", kUninstallNeighbour, "/v", "DisplayName", "/d", "Another program", "/f"}).status, 0);
    ready_ = true;
  }

  void TearDown() override {
    if (lock_ < 0) return;
    if (ready_) {
      RemoveInstall();
      Wine({"reg", "delete", kClassNeighbour, "/f"});
      Wine({"reg", "delete", kUninstallNeighbour, "/f"});
      std::error_code ec;
      fs::remove(data_dir_ / kTestWallet, ec);
      // Folders and keys the install made, now empty, go too.
      if (!had_data_dir_) fs::remove(data_dir_, ec);
      if (!had_local_programs_) fs::remove(local_programs_, ec);
      const auto parent = QueryKey(kUninstallParent);
      if (!had_uninstall_parent_ && parent && parent->subkeys == 0 && parent->values.empty()) {
        Wine({"reg", "delete", kUninstallParent, "/f"});
      }
    }
    ::close(lock_);  // releases the lock
  }

  // The uninstaller started from the program folder, as the installed programs list starts it,
  // would copy itself to the temporary folder, start that copy and return at once. Started from a
  // copy outside the folder with "_?=<folder>" it works on that folder and returns when done, and
  // can remove itself and the folder.
  ProcessResult RunUninstaller() const {
    TempDir copy;
    fs::copy_file(install_dir_ / "uninstall.exe", copy / "uninstall.exe");
    std::vector<std::string> argv{(copy / "uninstall.exe").string(), "/S"};
    // NSIS takes everything after "_?=" to the end of its command line, unquoted. Wine quotes an
    // argument that holds a space, so the folder goes in as its pieces, which Wine joins with spaces.
    for (const std::string& piece : Split("_?=" + install_dir_win_, ' ')) argv.push_back(piece);
    return Wine(argv);
  }

  // Removes an install: by its uninstaller when there is one, by force what is left.
  void RemoveInstall() const {
    if (fs::exists(install_dir_ / "uninstall.exe")) RunUninstaller();
    std::error_code ec;
    fs::remove_all(install_dir_, ec);
    fs::remove(shortcut_, ec);
    for (const std::string& key : {kClassKey, kUninstallKey}) {
      if (QueryKey(key)) Wine({"reg", "delete", key, "/f"});
    }
  }

  ProcessResult Install() const { return Wine({installer_.string(), "/S"}); }
  std::string ExeWin() const { return install_dir_win_ + R"(\qel-wallet.exe)"; }

  fs::path installer_, packed_;
  std::string install_dir_win_;
  fs::path install_dir_, local_programs_, data_dir_, shortcut_;
  bool had_local_programs_ = false, had_data_dir_ = false, had_uninstall_parent_ = false;
  bool ready_ = false;
  int lock_ = -1;
};

TEST_F(WindowsInstaller, InstallsForTheUserAloneAndItsUninstallerKeepsTheWallets) {
  ASSERT_FALSE(fs::exists(install_dir_));
  const ProcessResult setup = Install();
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;

  // The program as packed, run from its folder.
  ASSERT_TRUE(fs::exists(install_dir_ / "qel-wallet.exe")) << "nothing installed in " << install_dir_;
  EXPECT_TRUE(ReadText(install_dir_ / "qel-wallet.exe") == ReadText(packed_)) << "the installed program is not " << packed_;
  EXPECT_TRUE(fs::exists(install_dir_ / "uninstall.exe"));
  const ProcessResult version = Wine({ExeWin(), "version"});
  EXPECT_EQ(version.status, 0) << version.err;

  // The entry in the user's installed programs, with the version the program itself reports.
  const auto entry = QueryKey(kUninstallKey);
  ASSERT_TRUE(entry) << "no entry in the user's installed programs";
  const std::string display_version = entry->values.contains("DisplayVersion") ? entry->values.at("DisplayVersion").data : "";
  EXPECT_EQ(version.out, "QELcoinWallet Windows V" + display_version + "\n");
  const std::string uninstaller = "\"" + install_dir_win_ + R"(\uninstall.exe")";
  const std::map<std::string, RegValue> want_entry = {
      {"DisplayName", {"REG_SZ", "QEL Wallet"}},
      {"DisplayVersion", {"REG_SZ", display_version}},
      {"Publisher", {"REG_SZ", "QEL"}},
      {"DisplayIcon", {"REG_SZ", ExeWin() + ",0"}},
      {"UninstallString", {"REG_SZ", uninstaller}},
      {"QuietUninstallString", {"REG_SZ", uninstaller + " /S"}},
      {"InstallLocation", {"REG_SZ", install_dir_win_}},
      {"NoModify", {"REG_DWORD", "0x1"}},
      {"NoRepair", {"REG_DWORD", "0x1"}},
  };
  for (const auto& [name, want] : want_entry) {
    EXPECT_EQ(entry->values.contains(name) ? entry->values.at(name) : RegValue{}, want) << name;
  }
  EXPECT_FALSE(display_version.empty());
  // The size in KiB of what was installed.
  ASSERT_TRUE(entry->values.contains("EstimatedSize"));
  EXPECT_EQ(entry->values.at("EstimatedSize").type, "REG_DWORD");
  const auto installed_kib = (fs::file_size(install_dir_ / "qel-wallet.exe") + fs::file_size(install_dir_ / "uninstall.exe")) / 1024;
  const auto estimated_kib = std::stoul(entry->values.at("EstimatedSize").data, nullptr, 16);
  EXPECT_LE(estimated_kib, installed_kib + 1);
  EXPECT_GE(estimated_kib + 1, installed_kib);

  // qel: links start the program with the link as its one argument.
  const auto link_class = QueryKey(kClassKey);
  ASSERT_TRUE(link_class) << "no qel: link handler";
  EXPECT_EQ(link_class->values, (std::map<std::string, RegValue>{{"(Default)", {"REG_SZ", "URL:QEL payment link"}},
                                                                {"URL Protocol", {"REG_SZ", ""}}}));
  const auto icon = QueryKey(kClassKey + R"(\DefaultIcon)");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->values, (std::map<std::string, RegValue>{{"(Default)", {"REG_SZ", ExeWin() + ",0"}}}));
  const auto command = QueryKey(kClassKey + R"(\shell\open\command)");
  ASSERT_TRUE(command);
  EXPECT_EQ(command->values, (std::map<std::string, RegValue>{{"(Default)", {"REG_SZ", "\"" + ExeWin() + "\" \"%1\""}}}));

  // The Start menu shortcut starts the program with no arguments, in its folder.
  ASSERT_TRUE(fs::exists(shortcut_)) << "no shortcut in the user's Start menu";
  const auto shortcut = ReadShellLink(ReadText(shortcut_));
  ASSERT_TRUE(shortcut) << "not a shell link: " << shortcut_;
  EXPECT_EQ(shortcut->target, ExeWin());
  EXPECT_EQ(shortcut->arguments, "");
  EXPECT_EQ(shortcut->working_dir, install_dir_win_);

  // A wallet in the data folder, then the uninstall.
  fs::create_directories(data_dir_);
  test::WriteEncryptedWallet(data_dir_ / kTestWallet);
  const std::string wallet = ReadText(data_dir_ / kTestWallet);
  const ProcessResult uninstall = RunUninstaller();
  ASSERT_EQ(uninstall.status, 0) << uninstall.out << uninstall.err;
  EXPECT_FALSE(fs::exists(install_dir_)) << "the program folder is still there";
  EXPECT_FALSE(fs::exists(shortcut_)) << "the Start menu shortcut is still there";
  EXPECT_FALSE(QueryKey(kClassKey)) << "the qel: link handler is still there";
  EXPECT_FALSE(QueryKey(kUninstallKey)) << "the installed programs entry is still there";
  EXPECT_TRUE(QueryKey(kClassNeighbour)) << "the uninstaller removed a key that is not the wallet's";
  EXPECT_TRUE(QueryKey(kUninstallNeighbour)) << "the uninstaller removed another program's entry";
  ASSERT_TRUE(fs::exists(data_dir_ / kTestWallet)) << "the uninstaller removed a wallet";
  EXPECT_EQ(ReadText(data_dir_ / kTestWallet), wallet);
}

// A qel: handler that another program has taken over since is that program's: the uninstall
// leaves it.
TEST_F(WindowsInstaller, UninstallLeavesALinkHandlerThatAnotherProgramTookOver) {
  const ProcessResult setup = Install();
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  const std::string other = R"("C:\Other\wallet.exe" "%1")";
  ASSERT_EQ(Wine({"reg", "add", kClassKey + R"(\shell\open\command)", "/ve", "/d", other, "/f"}).status, 0);
  const ProcessResult uninstall = RunUninstaller();
  ASSERT_EQ(uninstall.status, 0) << uninstall.out << uninstall.err;
  EXPECT_FALSE(fs::exists(install_dir_));
  EXPECT_FALSE(QueryKey(kUninstallKey));
  const auto command = QueryKey(kClassKey + R"(\shell\open\command)");
  ASSERT_TRUE(command) << "the other program's qel: handler was removed";
  EXPECT_EQ(command->values, (std::map<std::string, RegValue>{{"(Default)", {"REG_SZ", other}}}));
}

// A qel: link opened by the desktop starts the command registered for the link class, with the
// link for "%1": the installed program, which serves the wallet page with the send form filled
// from the link. (Wine's shell does not look in the user's own classes, so `start qel:...` cannot
// find the handler here; the registered command is run as the shell runs it.)
TEST_F(WindowsInstaller, TheRegisteredLinkCommandOpensTheSendPageFilledFromTheLink) {
  const ProcessResult setup = Install();
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  const auto command = QueryKey(kClassKey + R"(\shell\open\command)");
  ASSERT_TRUE(command && command->values.contains("(Default)"));
  static const std::regex command_re(R"re(^"([^"]+)" "%1"$)re");
  std::smatch program;
  const std::string registered = command->values.at("(Default)").data;
  ASSERT_TRUE(std::regex_match(registered, program, command_re)) << registered;

  TempDir home;
  std::string home_win = "Z:" + home.path().string();
  std::replace(home_win.begin(), home_win.end(), '/', '\\');
  const std::string link = "qel:0x2c7536e3605d9c16a7a3d7b1898e529396a65c23?amount=1.5";
  qel::test::BrowserWallet::Options options;
  options.program = std::getenv("QEL_TEST_LAUNCHER");
  options.words = {std::string(program[1]), link};
  options.env = {{"WINEDLLOVERRIDES", "mscoree,mshtml,winemenubuilder.exe="}, {"QEL_HOME", home_win}};
  qel::test::BrowserWallet wallet(options);
  ASSERT_TRUE(wallet.started()) << wallet.err();
  qel::test::HttpConnection conn(wallet.port());
  auto page = conn.Exchange(qel::test::RawRequest("GET", "/?t=" + wallet.token(), wallet.host()), 30000);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("window.QEL_LINK=\"" + link + "\";"), std::string::npos);
}

}  // namespace
}  // namespace qel::cli
