#include "util/files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

namespace qel::util {
namespace {

std::mutex g_hook_mu;
SaveFaultHook g_hook;

bool StepAllowed(SaveStep step, const std::filesystem::path& target) {
  std::lock_guard lock(g_hook_mu);
  return !g_hook || g_hook(step, target);
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

Status SyncFolder(const std::filesystem::path& dir) {
  Fd d{::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd < 0) return fail(SysError("open", dir, errno));
  if (::fsync(d.fd) != 0 && errno != EINVAL) return fail(SysError("sync", dir, errno));
  return {};
}

// rename() that refuses an existing target. Falls back to link+unlink where the file system
// has no RENAME_NOREPLACE.
int RenameNoReplace(const char* from, const char* to) {
  if (::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}

}  // namespace

Error SysError(std::string_view op, const std::filesystem::path& path, int errnum) {
  std::string reason = std::strerror(errnum);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return Error(fmt::format("{} {}: {}", op, path.string(), reason));
}

void SetSaveFaultHookForTesting(SaveFaultHook hook) {
  std::lock_guard lock(g_hook_mu);
  g_hook = std::move(hook);
}

Result<std::string> ReadFile(const std::filesystem::path& path, std::size_t max_bytes) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return fail(SysError("open", path, errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(SysError("read", path, errno));
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
      return fail(fmt::format("{} is too large to be read", path.string()));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Status MakeDirs(const std::filesystem::path& dir, mode_t mode) {
  if (dir.empty()) return {};
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), mode) == 0) continue;
    if (errno == EEXIST) {
      struct stat st {};
      if (::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return fail(SysError("mkdir", partial, ENOTDIR));
    }
    return fail(SysError("mkdir", partial, errno));
  }
  return {};
}

Status WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, WriteOptions options) {
  const std::filesystem::path tmp = path.string() + ".tmp";
  if (!StepAllowed(SaveStep::kCreateTemp, path)) return fail(SysError("open", tmp, EIO));
  Fd f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, options.mode)};
  if (f.fd < 0) return fail(SysError("open", tmp, errno));
  // O_CREAT does not change the mode of a file that was already there.
  ::fchmod(f.fd, options.mode);

  if (!StepAllowed(SaveStep::kWriteTemp, path)) return fail(SysError("write", tmp, EIO));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(SysError("write", tmp, errno));
    }
    done += static_cast<std::size_t>(n);
  }
  if (!StepAllowed(SaveStep::kSyncTemp, path)) return fail(SysError("sync", tmp, EIO));
  if (::fsync(f.fd) != 0) return fail(SysError("sync", tmp, errno));
  if (::close(f.release()) != 0) return fail(SysError("close", tmp, errno));

  if (!StepAllowed(SaveStep::kRename, path)) return fail(SysError("rename", tmp, EIO));
  int rc = options.no_overwrite ? RenameNoReplace(tmp.c_str(), path.c_str()) : ::rename(tmp.c_str(), path.c_str());
  if (rc != 0) return fail(SysError("rename", tmp, errno));

  if (!StepAllowed(SaveStep::kSyncFolder, path)) return fail(SysError("sync", path.parent_path(), EIO));
  return SyncFolder(path.parent_path());
}

Status ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!StepAllowed(SaveStep::kRename, to)) return fail(SysError("rename", from, EIO));
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(SysError("rename", from, errno));
  if (!StepAllowed(SaveStep::kSyncFolder, to)) return fail(SysError("sync", to.parent_path(), EIO));
  return SyncFolder(to.parent_path());
}

}  // namespace qel::util
