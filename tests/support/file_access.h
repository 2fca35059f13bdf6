// Who may use a file, in the permission bits the tests compare with (0600 for a file only its
// owner may use, 0700 for such a folder) on every system.
#pragma once

#include <filesystem>

namespace qel::test {

// POSIX: the permission bits. Windows: 0600 (a file) or 0700 (a folder) when its access list
// lets its user alone in and inherits nothing from the folder above; 0777 otherwise.
unsigned AccessBits(const std::filesystem::path& path);

// False under Wine, which does not keep the access list a file or folder is created with (it
// gives the Linux file its process's default mode), so there is nothing to read back there.
bool AccessListsKept();

}  // namespace qel::test

// Expects path to give the access bits (0600, 0700) wherever the system keeps them.
#define EXPECT_ACCESS_BITS(path, bits) \
  if (!::qel::test::AccessListsKept()) {  \
  } else                                  \
    EXPECT_EQ(::qel::test::AccessBits(path), bits) << (path)

namespace qel::test {

}  // namespace qel::test
