# What "cmake --install" puts where, and the packages CPack makes of it: on
# Linux a Debian package (the programs, man pages, bash completions, the
# desktop entry for .mmap files and the icon), on Windows a zip of the three
# programs, with the licences of the libraries linked into them, and, from
# the same install rules, an .msi (cmake/Msi.cmake).
# Everything the programs' package holds is in the install component
# "programs".

# Whoever publishes the packages puts their own address here; the example.org
# one only stands in for it.
set(TESSALY_MAINTAINER "Tessaly developers <tessaly@example.org>")
set(TESSALY_PROGRAMS Tessaly tessaly-fix ovrazip-tool)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME programs)

# tessaly_header_version(VAR HEADER MACRO): the version string MACRO defines
# in the header HEADER.
function(tessaly_header_version var header macro)
  find_file(${var}_HEADER ${header} REQUIRED)
  file(STRINGS ${${var}_HEADER} line REGEX "#define ${macro} \"")
  string(REGEX REPLACE ".*\"(.*)\".*" "\\1" version "${line}")
  set(${var} ${version} PARENT_SCOPE)
endfunction()

if(WIN32)
  install(TARGETS ${TESSALY_PROGRAMS} RUNTIME DESTINATION . COMPONENT programs)
  install(FILES README.md LICENSE CHANGELOG.md DESTINATION . COMPONENT programs)
  # libgcrypt and libgpg-error are linked into each program: their licence,
  # their Debian copyright notices and how to relink go with them.
  set(TESSALY_LGPL_TEXT /usr/share/common-licenses/LGPL-2.1 CACHE FILEPATH
    "The LGPL 2.1 text shipped beside the Windows programs")
  set(TESSALY_GCRYPT_COPYRIGHT /usr/share/doc/libgcrypt-mingw-w64-dev/copyright CACHE FILEPATH
    "libgcrypt's copyright notice shipped beside the Windows programs")
  set(TESSALY_GPG_ERROR_COPYRIGHT /usr/share/doc/libgpg-error-mingw-w64-dev/copyright
    CACHE FILEPATH "libgpg-error's copyright notice shipped beside the Windows programs")
  tessaly_header_version(TESSALY_GCRYPT_VERSION gcrypt.h GCRYPT_VERSION)
  tessaly_header_version(TESSALY_GPG_ERROR_VERSION gpg-error.h GPG_ERROR_VERSION)
  configure_file(cmake/windows/RELINKING.txt.in ${CMAKE_BINARY_DIR}/RELINKING.txt @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/RELINKING.txt DESTINATION . COMPONENT programs)
  install(FILES ${TESSALY_LGPL_TEXT} DESTINATION . RENAME LGPL-2.1.txt COMPONENT programs)
  install(FILES ${TESSALY_GCRYPT_COPYRIGHT} DESTINATION . RENAME libgcrypt-copyright.txt
    COMPONENT programs)
  install(FILES ${TESSALY_GPG_ERROR_COPYRIGHT} DESTINATION . RENAME libgpg-error-copyright.txt
    COMPONENT programs)
  include(cmake/Msi.cmake)
else()
  include(GNUInstallDirs)
  install(TARGETS ${TESSALY_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT programs)
  # The compilers' notes of their own versions tell a user nothing.
  foreach(program ${TESSALY_PROGRAMS})
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
      COMMAND_ERROR_IS_FATAL ANY)" COMPONENT programs)
  endforeach()

  # tessaly_gzip(LIST FILE): FILE.gz made in the build folder at build time,
  # without a name or time in it, appended to LIST.
  set(gz_dir ${CMAKE_BINARY_DIR}/gz)
  function(tessaly_gzip list file)
    get_filename_component(name ${file} NAME)
    set(gz ${gz_dir}/${name}.gz)
    add_custom_command(OUTPUT ${gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${gz_dir}
      COMMAND gzip -9 -n -c ${file} > ${gz}
      DEPENDS ${file})
    set(${list} ${${list}} ${gz} PARENT_SCOPE)
  endfunction()

  set(man_pages)
  foreach(page tessaly tessaly-fix ovrazip)
    tessaly_gzip(man_pages ${PROJECT_SOURCE_DIR}/doc/${page}.1)
  endforeach()
  # The package is a native one (made by the project itself, its version the
  # project's), so its changelog in Debian's form is changelog.gz.
  configure_file(cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
  set(debian_changelog)
  tessaly_gzip(debian_changelog ${CMAKE_BINARY_DIR}/debian/changelog)
  add_custom_target(compressed_docs ALL DEPENDS ${man_pages} ${debian_changelog})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)

  set(res ${PROJECT_SOURCE_DIR}/app/res)
  install(FILES ${res}/completion/tessaly ${res}/completion/tessaly-fix
    ${res}/completion/ovrazip
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT programs)
  install(FILES ${res}/tessaly.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
    COMPONENT programs)
  install(FILES ${res}/tessaly-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
    RENAME tessaly.xml COMPONENT programs)
  foreach(size 48 256)
    install(FILES ${res}/tessaly-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME tessaly.png
      COMPONENT programs)
  endforeach()
  set(doc ${CMAKE_INSTALL_DATADIR}/doc/tessaly)
  install(FILES README.md CHANGELOG.md ${debian_changelog} DESTINATION ${doc}
    COMPONENT programs)
  install(FILES LICENSE DESTINATION ${doc} RENAME copyright COMPONENT programs)
endif()

# The library's rules (the "development" component) are apart.
include(cmake/InstallDevelopment.cmake)

set(CPACK_PACKAGE_NAME tessaly)
set(CPACK_PACKAGE_VERSION ${TESSALY_VERSION})
set(CPACK_PACKAGE_VENDOR "the Tessaly developers")
set(CPACK_PACKAGE_CONTACT "${TESSALY_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "repairs MindManager maps that fail to open")
# Lines of at most 80 columns, as Debian's package descriptions have them.
set(CPACK_PACKAGE_DESCRIPTION "\
Tessaly empties the first DocumentPath value in a MindManager map's
Document.xml, which makes maps that fail with an exception open again; the
original is kept beside the map as MAP.bak. It comes as a window (tessaly)
and as a command (tessaly-fix), with ovrazip, the ZIP archive tool it is
built on.")
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tessaly-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME tessaly)
  # CPack puts the one summary above every package's description: each
  # carries its own first line instead.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The run dependencies: the packages of the libraries the programs link.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
