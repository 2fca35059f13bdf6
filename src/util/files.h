// File access for everything that matters: whole-file reads with a size cap, and writes that are
// atomic and durable (temporary file, flush and sync, rename, sync of the folder).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace qel::util {

// "open /path: no such file or directory": the operation, the path and the system's reason.
Error SysError(std::string_view op, const std::filesystem::path& path, int errnum);

// Reads a whole file. A file longer than max_bytes fails with "%s is too large to be read".
Result<std::string> ReadFile(const std::filesystem::path& path, std::size_t max_bytes = 64u << 20);

// Creates the folder and its missing ancestors; new folders get the given mode.
Status MakeDirs(const std::filesystem::path& dir, mode_t mode = 0700);

struct WriteOptions {
  mode_t mode = 0600;
  // Refuse to replace an existing file at the target (the final rename fails with EEXIST).
  bool no_overwrite = false;
};

// Writes path + ".tmp" (replacing any earlier one), flushes and syncs it, renames it over the
// target and syncs the folder. On failure before the rename the target is untouched.
Status WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, WriteOptions options = {});

// Moves from over to in one step (the target is either the old file or the new one at every
// moment), then syncs the folder.
Status ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Test seam: the steps of WriteFileAtomic and ReplaceFile at which a save can be stopped. The hook is asked
// before each step; returning false makes that step fail as an I/O error would.
enum class SaveStep { kCreateTemp, kWriteTemp, kSyncTemp, kRename, kSyncFolder };
using SaveFaultHook = std::function<bool(SaveStep step, const std::filesystem::path& target)>;
void SetSaveFaultHookForTesting(SaveFaultHook hook);

}  // namespace qel::util
