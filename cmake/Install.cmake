# What "cmake --install" puts where, and the packages CPack makes of it: on
# Linux a Debian package (the programs, man pages, the desktop entry for
# .mmap files and the icon), on Windows a zip of the three programs.
# The rules here are the program's component; the library's are apart.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME tessaly)
include(cmake/InstallDevelopment.cmake)
if(WIN32)
  install(TARGETS Tessaly tessaly-fix ovrazip-tool RUNTIME DESTINATION .)
  install(FILES README.md LICENSE CHANGELOG.md DESTINATION .)
else()
  include(GNUInstallDirs)
  install(TARGETS Tessaly tessaly-fix ovrazip-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  set(man_pages)
  foreach(page tessaly-fix ovrazip)
    set(gz ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
    add_custom_command(OUTPUT ${gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/doc/${page}.1 > ${gz}
      DEPENDS ${PROJECT_SOURCE_DIR}/doc/${page}.1)
    list(APPEND man_pages ${gz})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  set(res ${PROJECT_SOURCE_DIR}/app/res)
  install(FILES ${res}/tessaly.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${res}/tessaly-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
    RENAME tessaly.xml)
  foreach(size 48 256)
    install(FILES ${res}/tessaly-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME tessaly.png)
  endforeach()
  set(doc ${CMAKE_INSTALL_DATADIR}/doc/tessaly)
  install(FILES README.md CHANGELOG.md DESTINATION ${doc})
  install(FILES LICENSE DESTINATION ${doc} RENAME copyright)
endif()

set(CPACK_PACKAGE_NAME tessaly)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Tessaly developers")
set(CPACK_PACKAGE_CONTACT "the Tessaly developers <tessaly@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "repairs MindManager maps that fail to open")
set(CPACK_PACKAGE_DESCRIPTION
  "Tessaly empties the first DocumentPath value in a MindManager map's Document.xml, which makes maps that fail with an exception open again; the original is kept beside the map as MAP.bak. It comes as a window (Tessaly) and as a command (tessaly-fix), with ovrazip, the ZIP archive tool it is built on.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tessaly-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_TESSALY_PACKAGE_NAME tessaly)
  # CPack puts the one summary above every package's description: each
  # carries its own first line instead.
  set(CPACK_DEBIAN_TESSALY_DESCRIPTION
    "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The run dependencies: the packages of the libraries the programs link.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
