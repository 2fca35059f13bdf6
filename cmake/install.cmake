# What `cmake --install` and the Debian package put on a system: the program (never the test
# node) and its window module, its desktop entry and icons, the AppStream metainfo, the manual page and bash completion.
include(GNUInstallDirs)

set(QEL_DATA ${PROJECT_SOURCE_DIR}/data)

install(TARGETS qel-wallet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The graphical wallet's window and dialogs, loaded by the program when it opens them.
install(TARGETS qel_gtk_module LIBRARY DESTINATION ${QEL_DESKTOP_MODULE_INSTALL_DIR})
install(FILES ${QEL_DATA}/qel-wallet.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QEL_DATA}/org.qel.wallet.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${QEL_DATA}/icons/hicolor/${size}x${size}/apps/qel-wallet.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${QEL_DATA}/icons/qel-wallet.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${QEL_DATA}/completion/qel-wallet DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Debian wants manual pages and the changelog compressed with gzip -9n (no name, no time stamp).
find_program(GZIP gzip REQUIRED)
set(QEL_MAN_GZ ${CMAKE_CURRENT_BINARY_DIR}/qel-wallet.1.gz)
add_custom_command(OUTPUT ${QEL_MAN_GZ}
  COMMAND ${GZIP} -9n -c ${QEL_DATA}/man/qel-wallet.1 > ${QEL_MAN_GZ}
  DEPENDS ${QEL_DATA}/man/qel-wallet.1 VERBATIM)
set(QEL_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${QEL_CHANGELOG_GZ}
  COMMAND ${GZIP} -9n -c ${QEL_DATA}/debian/changelog > ${QEL_CHANGELOG_GZ}
  DEPENDS ${QEL_DATA}/debian/changelog VERBATIM)
add_custom_target(qel_install_docs ALL DEPENDS ${QEL_MAN_GZ} ${QEL_CHANGELOG_GZ})
install(FILES ${QEL_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QEL_DATA}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${QEL_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})
