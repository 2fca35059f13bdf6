// File access for everything that matters: whole-file reads with a size cap, and writes that are
// atomic and durable (temporary file, flush and sync, rename, sync of the folder). Each system
// has its own side in platform/<system>/files.cpp; the rest is util/files.cpp.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace qel::util {

// "open /path: no such file or directory": the operation, the path and the system's reason.
Error SysError(std::string_view op, const std::filesystem::path& path, int errnum);

// Opens a file for reading with ::read; the caller closes the descriptor with ::close.
Result<int> OpenForReading(const std::filesystem::path& path);

// A path from UTF-8 text (a command-line word, a settings value), with any letters, on every
// system.
std::filesystem::path PathFromUtf8(std::string_view text);

// path with suffix added to its last name ("wallet.json" + ".lock").
std::filesystem::path WithSuffix(const std::filesystem::path& path, std::string_view suffix);

// True when something has this name (a file, a folder, a link, even a dangling one).
bool NameTaken(const std::filesystem::path& path);

// Reads a whole file. A file longer than max_bytes fails with "%s is too large to be read".
Result<std::string> ReadFile(const std::filesystem::path& path, std::size_t max_bytes = 64u << 20);

// ReadFile for files that must be regular files (wallets, settings): opened without blocking, so
// that a FIFO or a device in their place cannot hang the program, and refused with
// "%s is not a regular file" when they are anything else (links are followed).
Result<std::string> ReadRegularFile(const std::filesystem::path& path, std::size_t max_bytes = 64u << 20);

// Creates the folder and its missing ancestors; new folders get the given mode.
Status MakeDirs(const std::filesystem::path& dir, mode_t mode = 0700);

struct WriteOptions {
  mode_t mode = 0600;
  // Refuse to replace an existing file at the target (the final rename fails with EEXIST).
  bool no_overwrite = false;
};

// Writes a new temporary file next to the target (path + "." + random + ".tmp", created
// exclusively, so two writers never share one and a link there is never followed), flushes and
// syncs it, renames it over the target and syncs the folder. On failure before the rename the
// target is untouched and the temporary file is removed.
Status WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, WriteOptions options = {});

// A name next to path that no other file has yet: path + "." + 16 random hex digits + suffix.
std::filesystem::path UniqueSibling(const std::filesystem::path& path, std::string_view suffix);

// Removes what interrupted runs left next to path: path + suffix and path + "." + 16 hex digits
// + suffix. Only for callers that hold path's lock (no live writer can own such a file then).
void RemoveLeftovers(const std::filesystem::path& path, std::string_view suffix);

// An advisory lock on a file's contents, for read-modify-write sequences: held on path + ".lock"
// (the file itself is replaced by renames) until the object is destroyed.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  friend Result<FileLock> LockFile(const std::filesystem::path& path, std::chrono::milliseconds wait);
  int fd_ = -1;
};
// Waits up to `wait` for the lock; then "another qel-wallet is changing %s; try again when it has
// finished".
Result<FileLock> LockFile(const std::filesystem::path& path, std::chrono::milliseconds wait = std::chrono::seconds(10));

// Which version of a file is at a path: any replacement of the file (a rename over it, a write)
// gives another stamp. nullopt when nothing can be found there.
struct FileStamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t changed_ns = 0, modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> StampOf(const std::filesystem::path& path);

// Moves from over to in one step (the target is either the old file or the new one at every
// moment), then syncs the folder.
Status ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Test seam: the steps of WriteFileAtomic and ReplaceFile at which a save can be stopped. The hook is asked
// before each step; returning false makes that step fail as an I/O error would.
enum class SaveStep { kCreateTemp, kWriteTemp, kSyncTemp, kRename, kSyncFolder };
using SaveFaultHook = std::function<bool(SaveStep step, const std::filesystem::path& target)>;
void SetSaveFaultHookForTesting(SaveFaultHook hook);

}  // namespace qel::util
