// Who may use a file, in the permission bits the tests compare with (0600 for a file only its
// owner may use, 0700 for such a folder) on every system.
#pragma once

#include <filesystem>

namespace qel::test {

// POSIX: the permission bits. Windows: 0600 (a file) or 0700 (a folder) when its access list
// lets its user alone in and inherits nothing from the folder above; 0777 otherwise.
unsigned AccessBits(const std::filesystem::path& path);

}  // namespace qel::test
