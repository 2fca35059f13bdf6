# What a Windows user downloads (make windows-installer): qel-wallet-<version>-setup.exe, made by
# NSIS from packaging/windows/installer.nsi, and qel-wallet-<version>-win64.zip for those who do
# not install. Both carry dist/qel-wallet.exe, the program without its debugging information.
# Not part of the default build: only these targets need NSIS (scripts/deps-windows.sh installs it).
set(QEL_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(QEL_DIST_EXE ${QEL_DIST_DIR}/qel-wallet.exe)
set(QEL_DIST_README ${QEL_DIST_DIR}/README.txt)
set(QEL_SETUP_EXE ${CMAKE_BINARY_DIR}/qel-wallet-${PROJECT_VERSION}-setup.exe)
set(QEL_DIST_ZIP ${CMAKE_BINARY_DIR}/qel-wallet-${PROJECT_VERSION}-win64.zip)
set(QEL_INSTALLER_NSI ${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi)

find_program(QEL_MAKENSIS makensis)
set(makensis ${QEL_MAKENSIS})
if(NOT QEL_MAKENSIS)
  # Installed after this build folder was made: found on the PATH when the target runs.
  set(makensis makensis)
endif()
# Windows wants four numbers in a file's version: 1.2 is 1.2.0.0.
set(file_version ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
foreach(part PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    string(APPEND file_version .0)
  else()
    string(APPEND file_version .${PROJECT_VERSION_${part}})
  endif()
endforeach()

# Windows' Notepad of old shows a file with bare LF line ends as one line.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${QEL_DIST_README} @ONLY NEWLINE_STYLE CRLF)
add_custom_command(OUTPUT ${QEL_DIST_EXE}
  COMMAND ${CMAKE_STRIP} --strip-all -o ${QEL_DIST_EXE} $<TARGET_FILE:qel-wallet>
  DEPENDS qel-wallet
  COMMENT "Stripping qel-wallet.exe for the installer and the zip"
  VERBATIM)
add_custom_command(OUTPUT ${QEL_SETUP_EXE}
  COMMAND ${makensis} -V2 -WX -INPUTCHARSET UTF8
          -DVERSION=${PROJECT_VERSION} -DFILE_VERSION=${file_version}
          -DPROGRAM=${QEL_DIST_EXE} -DICON=${QEL_RC_ICON} -DOUTFILE=${QEL_SETUP_EXE}
          ${QEL_INSTALLER_NSI}
  DEPENDS ${QEL_INSTALLER_NSI} ${QEL_DIST_EXE} ${QEL_RC_ICON} qel_windows_icon
  COMMENT "Making the installer qel-wallet-${PROJECT_VERSION}-setup.exe (NSIS)"
  VERBATIM)
add_custom_command(OUTPUT ${QEL_DIST_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${QEL_DIST_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${QEL_DIST_ZIP} --format=zip qel-wallet.exe README.txt
  WORKING_DIRECTORY ${QEL_DIST_DIR}
  DEPENDS ${QEL_DIST_EXE} ${QEL_DIST_README}
  COMMENT "Making qel-wallet-${PROJECT_VERSION}-win64.zip"
  VERBATIM)
add_custom_target(qel_windows_installer DEPENDS ${QEL_SETUP_EXE} ${QEL_DIST_ZIP})
