/*
 * Starts a program in a child process, feeds it input and collects its output, exit status and
 * peak memory under a time limit. Run prepares the environment and arguments, forks, writes the
 * input, polls both output pipes until they close and then reaps the child. RunWallet chooses the
 * command line and environment and hands them to Run.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace qel::test {

ProcessResult Run(const std::vector<std::string>& argv, const ProcessOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // O_CLOEXEC closes these descriptors at execve, while the copies dup2 makes on 0, 1 and 2 stay
  // open. Without it the child would hold in_pipe[1] itself and not see its input end.
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  // Build the child's environment before fork: only async-signal-safe calls after it.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : options.env) {
    if (v) env[k] = *v; else env.erase(k);
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  // These pointers lead into env_strings, so it has to be complete by now and stay unchanged until
  // execve.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (options.input) {
      dup2(in_pipe[0], 0);
    } else {
      int devnull = open("/dev/null", O_RDONLY);
      dup2(devnull, 0);
    }
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    setpgid(0, 0);  // no controlling-terminal signals from the test runner
    // A failed chdir shows as status 126 and a failed execve as 127. _exit skips the exit handlers
    // and stream flushes the child inherited from the test.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // A pipe reports its end when the last write end is closed, so the parent must drop its copies
  // or the poll loop would run to the deadline.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Writing to a child that has ended would otherwise kill the test process; now write returns -1
  // and the loop stops.
  signal(SIGPIPE, SIG_IGN);
  if (options.input) {
    const std::string& in = *options.input;
    std::size_t done = 0;
    while (done < in.size()) {
      ssize_t n = write(in_pipe[1], in.data() + done, in.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  close(in_pipe[1]);

  ProcessResult result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  int open_fds = 2;
  bool timed_out = false;
  while (open_fds > 0) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) {
      timed_out = true;
      break;
    }
    int rc = poll(fds, 2, left);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll passes over negative descriptors, so a finished stream no longer wakes the loop.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  if (timed_out) kill(pid, SIGKILL);
  for (auto& f : fds) if (f.fd >= 0) close(f.fd);
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
  result.max_rss_kb = usage.ru_maxrss;
  // A child killed by SIGKILL, signal 9, reports 128 + 9 = 137.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
  if (timed_out) result.err += "\n[test harness: process timed out and was killed]\n";
  return result;
}

ProcessResult RunWallet(const std::vector<std::string>& words, const std::filesystem::path& home,
                        ProcessOptions options) {
  // QEL_TEST_WALLET runs another build of the program (the Windows one), QEL_TEST_LAUNCHER through
  // a launcher (scripts/wine-run.sh).
  const char* other = std::getenv("QEL_TEST_WALLET");
  const char* launcher = std::getenv("QEL_TEST_LAUNCHER");
  std::vector<std::string> argv;
  if (launcher && *launcher) argv.emplace_back(launcher);
  argv.emplace_back(other && *other ? other : QEL_WALLET_BIN);
  argv.insert(argv.end(), words.begin(), words.end());
  // try_emplace leaves a value the caller has already given. The two variables below are otherwise
  // removed, so the tester's own settings do not reach the wallet.
  if (!home.empty()) options.env.try_emplace("QEL_HOME", home.string());
  options.env.try_emplace("QEL_PASSPHRASE", std::nullopt);
  options.env.try_emplace("QEL_NETWORK", std::nullopt);
  return Run(argv, options);
}

}  // namespace qel::test
