// The Windows side of util/files.h. A save writes a new file (CREATE_NEW, so a name someone else
// made is never reused), FlushFileBuffers, then MoveFileExW with MOVEFILE_WRITE_THROUGH, which
// returns only once the rename itself is on the disk: the folder then holds the old file or the
// new one at every moment, as the rename and folder sync do on Linux. Without
// MOVEFILE_REPLACE_EXISTING the rename refuses an existing target. Files and folders the program
// makes are given an access list with the user alone in it (platform/win/text.h).
#include "util/files.h"

#include <windows.h>
// <windows.h> maps ReplaceFile to ReplaceFileW; ours is util::ReplaceFile.
#undef ReplaceFile

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "platform/win/text.h"
#include "util/files_internal.h"

namespace qel::util {
namespace {

using platform::win::ErrnoFrom;
using platform::win::OwnerOnly;

Error WinError(std::string_view op, const std::filesystem::path& path, DWORD error) {
  return SysError(op, path, ErrnoFrom(error));
}

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Only owner-only modes get the owner-only list; anything wider takes the folder's defaults.
SECURITY_ATTRIBUTES* AttributesFor(mode_t mode, bool folder) { return (mode & 077) == 0 ? OwnerOnly(folder) : nullptr; }

Result<std::string> ReadAll(HANDLE h, const std::filesystem::path& path, std::size_t max_bytes) {
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
      return fail(WinError("read", path, error));
    }
    if (n == 0) break;
    if (out.size() + n > max_bytes) return fail(fmt::format("{} is too large to be read", path.string()));
    out.append(buf, n);
  }
  return out;
}

// A folder fails as reading one does on Linux ("is a directory").
Result<std::string> ReadOpened(const std::filesystem::path& path, std::size_t max_bytes, bool regular_only) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return fail(SysError("read", path, EISDIR));
  }
  Handle f{::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (!f.ok()) return fail(WinError("open", path, ::GetLastError()));
  // A device (CON, NUL, a serial port) or a pipe in place of a file could block or never end.
  if (regular_only && ::GetFileType(f.h) != FILE_TYPE_DISK) {
    return fail(fmt::format("{} is not a regular file", path.string()));
  }
  return ReadAll(f.h, path, max_bytes);
}

}  // namespace

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::_close(fd_);  // closing the handle releases the lock
}

Result<FileLock> LockFile(const std::filesystem::path& path, std::chrono::milliseconds wait) {
  const std::filesystem::path name = WithSuffix(path, ".lock");
  // FILE_FLAG_OPEN_REPARSE_POINT: a link put at the lock's name is not followed.
  HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, OwnerOnly(false), OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(WinError("open", name, ::GetLastError()));
  FileLock lock;
  lock.fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR);
  if (lock.fd_ < 0) {
    ::CloseHandle(h);
    return fail(SysError("open", name, EMFILE));
  }
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    OVERLAPPED whole{};
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) break;
    const DWORD error = ::GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return fail(WinError("lock", name, error));
    if (std::chrono::steady_clock::now() >= until) {
      return fail(fmt::format("another qel-wallet is changing {}; try again when it has finished", path.string()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return lock;
}

std::optional<FileStamp> StampOf(const std::filesystem::path& path) {
  HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  const bool ok = ::GetFileInformationByHandle(h, &info) &&
                  ::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic);
  ::CloseHandle(h);
  if (!ok) return std::nullopt;
  return FileStamp{info.dwVolumeSerialNumber,
                   (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                   (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                   basic.ChangeTime.QuadPart * 100, basic.LastWriteTime.QuadPart * 100};
}

Result<int> OpenForReading(const std::filesystem::path& path) {
  // Shared for deletion too, so that a save replacing the file meanwhile is not refused.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(WinError("open", path, ::GetLastError()));
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(h);
    return fail(SysError("open", path, EMFILE));
  }
  return fd;
}

Result<std::string> ReadFile(const std::filesystem::path& path, std::size_t max_bytes) {
  return ReadOpened(path, max_bytes, false);
}

Result<std::string> ReadRegularFile(const std::filesystem::path& path, std::size_t max_bytes) {
  return ReadOpened(path, max_bytes, true);
}

Status MakeDirs(const std::filesystem::path& dir, mode_t mode) {
  if (dir.empty()) return {};
  // The drive or share at the start is there or not; folders are made from below it.
  std::filesystem::path partial = dir.root_path();
  for (const auto& part : dir.relative_path()) {
    partial /= part;
    if (::CreateDirectoryW(partial.c_str(), AttributesFor(mode, true))) continue;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
      const DWORD attributes = ::GetFileAttributesW(partial.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
      if (error == ERROR_ALREADY_EXISTS) return fail(SysError("mkdir", partial, ENOTDIR));
    }
    return fail(WinError("mkdir", partial, error));
  }
  return {};
}

Status WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, WriteOptions options) {
  const std::filesystem::path tmp = UniqueSibling(path, ".tmp");
  if (!StepAllowed(SaveStep::kCreateTemp, path)) return fail(SysError("open", tmp, EIO));
  Handle f{::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, AttributesFor(options.mode, false), CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (!f.ok()) return fail(WinError("open", tmp, ::GetLastError()));
  // Whatever fails from here on, the temporary file does not stay behind.
  struct RemoveTemp {
    const std::filesystem::path& tmp;
    Handle& f;
    bool keep = false;
    ~RemoveTemp() {
      if (keep) return;
      if (f.ok()) {
        ::CloseHandle(f.h);
        f.h = INVALID_HANDLE_VALUE;
      }
      ::DeleteFileW(tmp.c_str());
    }
  } remove_temp{tmp, f};

  if (!StepAllowed(SaveStep::kWriteTemp, path)) return fail(SysError("write", tmp, EIO));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(f.h, bytes.data() + done, chunk, &n, nullptr)) return fail(WinError("write", tmp, ::GetLastError()));
    done += n;
  }
  if (!StepAllowed(SaveStep::kSyncTemp, path)) return fail(SysError("sync", tmp, EIO));
  if (!::FlushFileBuffers(f.h)) return fail(WinError("sync", tmp, ::GetLastError()));
  const bool closed = ::CloseHandle(f.h) != 0;
  f.h = INVALID_HANDLE_VALUE;
  if (!closed) return fail(WinError("close", tmp, ::GetLastError()));

  if (!StepAllowed(SaveStep::kRename, path)) return fail(SysError("rename", tmp, EIO));
  const DWORD how = MOVEFILE_WRITE_THROUGH | (options.no_overwrite ? 0 : MOVEFILE_REPLACE_EXISTING);
  if (!::MoveFileExW(tmp.c_str(), path.c_str(), how)) return fail(WinError("rename", tmp, ::GetLastError()));
  remove_temp.keep = true;  // it is the target now

  // The write-through rename has made the folder's entry durable already.
  if (!StepAllowed(SaveStep::kSyncFolder, path)) return fail(SysError("sync", path.parent_path(), EIO));
  return {};
}

Status ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!StepAllowed(SaveStep::kRename, to)) return fail(SysError("rename", from, EIO));
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(WinError("rename", from, ::GetLastError()));
  }
  if (!StepAllowed(SaveStep::kSyncFolder, to)) return fail(SysError("sync", to.parent_path(), EIO));
  return {};
}

}  // namespace qel::util
