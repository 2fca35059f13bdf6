// A program with a pseudo-terminal as its controlling terminal and standard streams: what a person
// at a terminal sees and types.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qel::test {

class PtyProcess {
 public:
  // Starts argv[0] with the test's environment plus `env` (nullopt removes a variable).
  PtyProcess(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Reads the terminal's output until the screen contains text; false on time-out.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20));
  void Type(const std::string& keys);
  // Whether the terminal echoes what is typed (its termios settings).
  bool EchoOn() const;
  // Waits for the process to end, reading what it still writes; the wait status, -1 on time-out.
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(30));

  // What was written, as written.
  const std::string& Screen() const { return screen_; }

  // Whether the screen is to be read as text without terminal control sequences: a console that
  // draws every character with cursor moves (Wine's) then reads as plain lines. A cursor move
  // right is the spaces it skips.
  void ReadWithoutControlSequences() { plain_ = true; }

 private:
  void Append(const char* data, std::size_t n);
  void Drain();

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  bool plain_ = false;
  std::string raw_;
  std::string screen_;
};

}  // namespace qel::test
