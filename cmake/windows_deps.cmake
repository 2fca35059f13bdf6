# The libraries of the Windows build, from the static prefix of scripts/deps-windows.sh. The
# targets carry the names the Linux build gets from pkg-config, so every layer links the same way
# on both systems; each also names the Windows system libraries it needs once linked statically.
function(qel_win_library target header)
  cmake_parse_arguments(arg "" "" "NAMES;LINK;DEFINES" ${ARGN})
  find_path(${target}_include ${header} REQUIRED NO_DEFAULT_PATH PATHS ${QEL_WIN_PREFIX}/include)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set(libs)
  foreach(name IN LISTS arg_NAMES)
    find_library(${target}_${name} ${name} REQUIRED NO_DEFAULT_PATH PATHS ${QEL_WIN_PREFIX}/lib)
    list(APPEND libs ${${target}_${name}})
  endforeach()
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${${target}_include}"
    INTERFACE_LINK_LIBRARIES "${libs};${arg_LINK}"
    INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINES}")
endfunction()

# Static builds: the headers must not declare the functions as imported from a DLL.
qel_win_library(PkgConfig::SECP256K1 secp256k1_recovery.h NAMES libsecp256k1.a DEFINES SECP256K1_STATIC)
qel_win_library(PkgConfig::SODIUM sodium.h NAMES libsodium.a DEFINES SODIUM_STATIC)
qel_win_library(PkgConfig::QRENCODE qrencode.h NAMES libqrencode.a)
qel_win_library(PkgConfig::SPNG spng.h NAMES libspng_static.a LINK z DEFINES SPNG_STATIC)
# curl: Winsock, Schannel (secur32, crypt32), its random source (bcrypt), zlib.
qel_win_library(PkgConfig::CURL curl/curl.h NAMES libcurl.a LINK ws2_32 secur32 crypt32 bcrypt advapi32 z
                DEFINES CURL_STATICLIB)
# The test node (Linux-side in the command-line suite, in-process in the unit tests) uses the
# single-header cpp-httplib over Winsock.
qel_win_library(PkgConfig::HTTPLIB httplib.h LINK ws2_32 crypt32 mswsock)

find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(GTest REQUIRED)
