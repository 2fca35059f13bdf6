# Cross-building the Windows program on Debian with MinGW-w64 (64-bit, POSIX thread model: the
# code uses std::thread and std::mutex). Libraries come from the prefix scripts/deps-windows.sh
# builds; give its folder as QEL_WIN_PREFIX (`make windows` does).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QEL_WIN_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QEL_WIN_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QEL_WIN_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QEL_WIN_TRIPLET}-windres)

set(QEL_WIN_PREFIX "$ENV{QEL_WIN_PREFIX}" CACHE PATH "Prefix of the cross-built Windows libraries")
if(NOT QEL_WIN_PREFIX OR NOT EXISTS "${QEL_WIN_PREFIX}/.complete")
  message(FATAL_ERROR "QEL_WIN_PREFIX must name a finished prefix of scripts/deps-windows.sh (got '${QEL_WIN_PREFIX}')")
endif()
# The toolchain file is read again by every try-compile, which does not see the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QEL_WIN_PREFIX)
set(ENV{QEL_WIN_PREFIX} "${QEL_WIN_PREFIX}")

set(CMAKE_FIND_ROOT_PATH /usr/${QEL_WIN_TRIPLET} ${QEL_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Cross-built tests (ctest, gtest discovery) run under Wine through a wrapper that keeps one
# Wine prefix and one wineserver for the whole run.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
