# `make package`: a Debian package made by CPack. Its library dependencies are worked out by
# dpkg-shlibdeps from what the binary links, not listed by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qel-wallet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "QEL wallet developers <wallet@qel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop wallet for the QEL coin")
# CPack puts the summary above this text as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "qel-wallet keeps one private key per wallet file, encrypted under a
passphrase, talks to one QEL node at a time over JSON-RPC and signs every
payment on this computer. It has a graphical wallet (a native window, or
the user's browser over loopback) and a command line for creating,
importing, backing up and re-encrypting wallets, balances and history,
sending, offline signing and broadcasting.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://qel.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Folders a package owns get 0755, as Debian expects, whatever the build machine's umask is.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
