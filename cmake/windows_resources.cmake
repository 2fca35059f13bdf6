# The Windows program's resources (windres): the manifest, the icon group made from the PNGs in
# data/icons with icotool, and the version information.
find_program(QEL_ICOTOOL icotool REQUIRED)
set(icon_sizes 16 24 32 48 64 128 256)
set(icon_pngs)
foreach(size IN LISTS icon_sizes)
  list(APPEND icon_pngs ${PROJECT_SOURCE_DIR}/data/icons/hicolor/${size}x${size}/apps/qel-wallet.png)
endforeach()
set(QEL_RC_ICON ${CMAKE_BINARY_DIR}/generated/qel-wallet.ico)
set(QEL_RC_MANIFEST ${PROJECT_SOURCE_DIR}/data/windows/qel-wallet.manifest)
# Every size as a 32-bit image (colour and alpha), as the window and Explorer expect.
add_custom_command(OUTPUT ${QEL_RC_ICON}
  COMMAND ${QEL_ICOTOOL} --create --bit-depth=32 --output=${QEL_RC_ICON} ${icon_pngs}
  DEPENDS ${icon_pngs}
  COMMENT "Making the program's icon group"
  VERBATIM)
# A target of its own, as the resource is compiled in another folder's rules, which cannot see
# this command's output.
add_custom_target(qel_windows_icon DEPENDS ${QEL_RC_ICON})
add_dependencies(qel-wallet qel_windows_icon)
configure_file(${PROJECT_SOURCE_DIR}/data/windows/qel-wallet.rc.in ${CMAKE_BINARY_DIR}/generated/qel-wallet.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/qel-wallet.rc PROPERTIES
  OBJECT_DEPENDS "${QEL_RC_ICON};${QEL_RC_MANIFEST}")
target_sources(qel-wallet PRIVATE ${CMAKE_BINARY_DIR}/generated/qel-wallet.rc)

# The program lands at the top of the build folder: build-win/qel-wallet.exe.
set_target_properties(qel-wallet PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
