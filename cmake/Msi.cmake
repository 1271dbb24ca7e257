# The Windows installer: "cmake --build BUILD --target msi" installs the
# programs component into a staging folder and has wixl (msitools) make
# tessaly-VERSION-win32.msi of it. Per user by default (no administrator
# needed: the user's own programs folder, Start menu and HKCU); per machine
# with -DTESSALY_MSI_PER_MACHINE=ON.
option(TESSALY_MSI_PER_MACHINE "Make the .msi install for every user" OFF)
find_program(TESSALY_WIXL wixl)
if(NOT TESSALY_WIXL)
  message(STATUS "No wixl (Debian's wixl package): no .msi")
  return()
endif()

if(TESSALY_MSI_PER_MACHINE)
  set(TESSALY_MSI_SCOPE perMachine)
  set(TESSALY_MSI_ROOT HKLM)
  set(TESSALY_MSI_PER_MACHINE_FLAG 1)
else()
  set(TESSALY_MSI_SCOPE perUser)
  set(TESSALY_MSI_ROOT HKCU)
  set(TESSALY_MSI_PER_MACHINE_FLAG 0)
endif()
# A context menu entry of its own on .mmap files, never their default program.
set(TESSALY_MSI_VERB "Software\\Classes\\SystemFileAssociations\\.mmap\\shell\\TessalyRepair")
# Windows Installer's versions are numbers only: 1.01 is 1.1.0.
set(TESSALY_MSI_VERSION ${PROJECT_VERSION_MAJOR}.${TESSALY_VERSION_MINOR}.0)
set(TESSALY_MSI_STAGE ${CMAKE_BINARY_DIR}/msi/stage)
set(msi_file ${CMAKE_BINARY_DIR}/tessaly-${PROJECT_VERSION}-win32.msi)
configure_file(cmake/windows/tessaly.wxs.in ${CMAKE_BINARY_DIR}/msi/tessaly.wxs @ONLY)

add_custom_target(msi
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TESSALY_MSI_STAGE}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${TESSALY_MSI_STAGE}
          --component programs --strip
  # wixl takes the files' names relative to the folder it runs in.
  COMMAND ${CMAKE_COMMAND} -E chdir ${TESSALY_MSI_STAGE}
          ${TESSALY_WIXL} -a x86 -o ${msi_file} ${CMAKE_BINARY_DIR}/msi/tessaly.wxs
  DEPENDS Tessaly tessaly-fix ovrazip-tool
  COMMENT "Making ${msi_file}" VERBATIM)
