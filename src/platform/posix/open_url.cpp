/*
 * Starts another program without a shell and without waiting for it, and builds the opening of
 * URLs and folders on that. An empty argument list or a failed spawn comes back in the returned
 * status. How the program ended is known only later, through a callback that runs on a detached
 * thread, not on the caller's.
 */
#include "platform/open_url.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace qel::platform {

util::Status StartProgram(const std::vector<std::string>& argv, std::function<void(int)> on_exit) {
  if (argv.empty()) return util::fail("no program to start");
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The server's sockets must not live on in a browser started from here.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  // Blocked and ignored signals pass on to a spawned program, so it is given an empty mask and the
  // default SIGPIPE and SIGINT.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return util::fail(fmt::format("could not start {}: {}", argv[0], std::strerror(rc)));

  std::thread([pid, on_exit = std::move(on_exit)] {
    int status = 0;
    // Waiting also reaps the child, which would otherwise stay a zombie; a failure other than
    // EINTR ends the thread without calling on_exit.
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return;
    }
    // An exit with 3 gives 3; death by SIGTERM (15) gives 143, as shells report it.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (on_exit) on_exit(code);
  }).detach();
  return {};
}

util::Status openURL(const std::string& url, std::function<void(const util::Error&)> on_failure) {
  std::function<void(int)> on_exit;
  if (on_failure) {
    on_exit = [on_failure = std::move(on_failure)](int status) {
      if (status != 0) on_failure(util::Error(fmt::format("xdg-open ended with status {}", status)));
    };
  }
  return StartProgram({"xdg-open", url}, std::move(on_exit));
}

void OpenFolder(const std::string& path) { (void)openURL(path); }

}  // namespace qel::platform
