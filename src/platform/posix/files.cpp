// The POSIX side of util/files.h: descriptors, renameat2, flock and fsync of folders.
#include "util/files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "util/files_internal.h"

namespace qel::util {
namespace {

// Owns a descriptor and closes it on every return path; release hands it over so that it is not
// closed twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// A rename is only sure to survive a power cut once the folder holding the name is synced. An
// empty path, the parent of a bare file name, means the working folder.
Status SyncFolder(const std::filesystem::path& dir) {
  Fd d{::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd < 0) return fail(SysError("open", dir, errno));
  // EINVAL means the file system cannot sync a folder, which is not counted as a failure.
  if (::fsync(d.fd) != 0 && errno != EINVAL) return fail(SysError("sync", dir, errno));
  return {};
}

// rename() that refuses an existing target. Falls back to link+unlink where the file system
// has no RENAME_NOREPLACE.
int RenameNoReplace(const char* from, const char* to) {
  if (::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // link fails with EEXIST when the target is there, so the fallback does not overwrite either.
  // For a moment both names point to the same file.
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}

Result<std::string> ReadAll(int fd, const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is released before the other one is taken over.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

Result<FileLock> LockFile(const std::filesystem::path& path, std::chrono::milliseconds wait) {
  // The lock sits on a file of its own: a save puts a new file in place of path, and a lock on the
  // old one would no longer keep others out.
  const std::filesystem::path name = WithSuffix(path, ".lock");
  FileLock lock;
  lock.fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (lock.fd_ < 0) return fail(SysError("open", name, errno));
  const auto until = std::chrono::steady_clock::now() + wait;
  // Tries every 20 ms instead of blocking, so that the wait can end at the deadline. A wait of 0
  // still makes one attempt, and the lock file itself is left in place afterwards.
  while (::flock(lock.fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return fail(SysError("lock", name, errno));
    if (std::chrono::steady_clock::now() >= until) {
      return fail(fmt::format("another qel-wallet is changing {}; try again when it has finished", path.string()));
    }
    ::usleep(20000);
  }
  return lock;
}

std::optional<FileStamp> StampOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  constexpr std::int64_t kNs = 1000000000;
  // Device and inode change when a file is replaced, size and times when it is rewritten in place.
  // Times are joined into nanoseconds: 2 s and 5 ns give 2000000005.
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNs + st.st_ctim.tv_nsec,
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNs + st.st_mtim.tv_nsec};
}

// The caller owns the descriptor returned and must close it.
Result<int> OpenForReading(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(SysError("open", path, errno));
  return fd;
}

Result<std::string> ReadFile(const std::filesystem::path& path, std::size_t max_bytes) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return fail(SysError("open", path, errno));
  return ReadAll(f.fd, path, max_bytes);
}

Result<std::string> ReadRegularFile(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (f.fd < 0) return fail(SysError("open", path, errno));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return fail(SysError("stat", path, errno));
  // A folder fails as reading one always has; a FIFO, device or socket gets a sentence.
  if (S_ISDIR(st.st_mode)) return fail(SysError("read", path, EISDIR));
  // Checked on the open descriptor rather than the path, so the file examined is the one read.
  if (!S_ISREG(st.st_mode)) return fail(fmt::format("{} is not a regular file", path.string()));
  ::fcntl(f.fd, F_SETFL, ::fcntl(f.fd, F_GETFL) & ~O_NONBLOCK);
  return ReadAll(f.fd, path, max_bytes);
}

namespace {
Result<std::string> ReadAll(int fd, const std::filesystem::path& path, std::size_t max_bytes) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(SysError("read", path, errno));
    }
    if (n == 0) break;
    // Checked before appending, so out never exceeds max_bytes: with a limit of 10, a file of 10
    // bytes passes and one of 11 fails.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
      return fail(fmt::format("{} is too large to be read", path.string()));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}
}  // namespace

Status MakeDirs(const std::filesystem::path& dir, mode_t mode) {
  if (dir.empty()) return {};
  std::filesystem::path partial;
  for (const auto& part : dir) {
    // Builds the path one part at a time: /a/b tries /, then /a, then /a/b. Folders that exist
    // keep their mode.
    partial /= part;
    if (::mkdir(partial.c_str(), mode) == 0) continue;
    if (errno == EEXIST) {
      struct stat st {};
      // stat follows links, so a link to a folder counts as a folder; anything else under that
      // name is an error.
      if (::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return fail(SysError("mkdir", partial, ENOTDIR));
    }
    return fail(SysError("mkdir", partial, errno));
  }
  return {};
}

// Writes a temporary file beside the target, syncs it, renames it over the target and syncs the
// folder. Readers see the old contents or the new, never a part. StepAllowed can refuse each step,
// which is then reported as EIO.
Status WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, WriteOptions options) {
  // A sibling is in the same folder, and rename works only within one file system.
  const std::filesystem::path tmp = UniqueSibling(path, ".tmp");
  if (!StepAllowed(SaveStep::kCreateTemp, path)) return fail(SysError("open", tmp, EIO));
  Fd f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, options.mode)};
  if (f.fd < 0) return fail(SysError("open", tmp, errno));
  // Whatever fails from here on, the temporary file does not stay behind.
  struct RemoveTemp {
    const std::filesystem::path& tmp;
    bool keep = false;
    ~RemoveTemp() {
      if (!keep) ::unlink(tmp.c_str());
    }
  } remove_temp{tmp};
  // The mode asked for, whatever the umask took away.
  ::fchmod(f.fd, options.mode);

  if (!StepAllowed(SaveStep::kWriteTemp, path)) return fail(SysError("write", tmp, EIO));
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped.
  while (done < bytes.size()) {
    ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(SysError("write", tmp, errno));
    }
    done += static_cast<std::size_t>(n);
  }
  if (!StepAllowed(SaveStep::kSyncTemp, path)) return fail(SysError("sync", tmp, EIO));
  // The data must be on disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (::fsync(f.fd) != 0) return fail(SysError("sync", tmp, errno));
  // Closed by hand because close can still report a write error, which the destructor would
  // ignore.
  if (::close(f.release()) != 0) return fail(SysError("close", tmp, errno));

  if (!StepAllowed(SaveStep::kRename, path)) return fail(SysError("rename", tmp, EIO));
  int rc = options.no_overwrite ? RenameNoReplace(tmp.c_str(), path.c_str()) : ::rename(tmp.c_str(), path.c_str());
  if (rc != 0) return fail(SysError("rename", tmp, errno));
  remove_temp.keep = true;  // it is the target now

  // From here on an error no longer means the old contents are in place: the target has already
  // been replaced, and only its durability is in doubt.
  if (!StepAllowed(SaveStep::kSyncFolder, path)) return fail(SysError("sync", path.parent_path(), EIO));
  return SyncFolder(path.parent_path());
}

// Renames a finished file over the target and syncs only the target's folder; the contents of from
// are not synced here.
Status ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!StepAllowed(SaveStep::kRename, to)) return fail(SysError("rename", from, EIO));
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(SysError("rename", from, errno));
  if (!StepAllowed(SaveStep::kSyncFolder, to)) return fail(SysError("sync", to.parent_path(), EIO));
  return SyncFolder(to.parent_path());
}

}  // namespace qel::util
