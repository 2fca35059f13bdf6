// Running the built binary (or any program) the way a user would, and temporary data folders.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qel::test {

struct ProcessResult {
  int status = -1;  // exit status; 128 + signal number when killed by a signal
  std::string out;  // standard output
  std::string err;  // standard error
  long max_rss_kb = 0;  // the child's peak resident memory in KiB (getrusage)
};

struct ProcessOptions {
  // Variables set (or, with nullopt, removed) on top of the test's own environment.
  std::map<std::string, std::optional<std::string>> env;
  // Written to standard input, which is then closed. nullopt: standard input is /dev/null.
  std::optional<std::string> input;
  std::filesystem::path cwd;
  int timeout_seconds = 60;
};

ProcessResult Run(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Runs the qel-wallet binary with the given words; QEL_HOME is set to home when not empty.
ProcessResult RunWallet(const std::vector<std::string>& words, const std::filesystem::path& home,
                        ProcessOptions options = {});

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string ReadText(const std::filesystem::path& path);
void WriteText(const std::filesystem::path& path, const std::string& text);

}  // namespace qel::test
