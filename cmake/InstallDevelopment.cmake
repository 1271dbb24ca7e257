# The development component: OvraZip's public headers, its static libraries,
# a CMake package (find_package(OvraZip) -> OvraZip::ovrazip) and ovrazip.pc.
# The libraries' own CMakeLists put their targets into the OvraZipTargets
# export set; CPack makes the libovrazip-dev package of it.
if(NOT TESSALY_INSTALL_DEVELOPMENT)
  return()
endif()
include(CMakePackageConfigHelpers)

# The public headers, as clients include them: "OvraZip/OvraZip.h",
# "rtl/Streams.h". The format layer's own headers stay behind.
install(DIRECTORY OvraZip/include/OvraZip OvraZip/format/include/OvraZip rtl/include/rtl
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/OvraZip)
install(EXPORT OvraZipTargets NAMESPACE OvraZip:: DESTINATION ${package_dir}
  COMPONENT development)
configure_file(cmake/OvraZipConfig.cmake.in OvraZipConfig.cmake @ONLY)
write_basic_package_version_file(OvraZipConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/OvraZipConfig.cmake
  ${CMAKE_BINARY_DIR}/OvraZipConfigVersion.cmake
  DESTINATION ${package_dir} COMPONENT development)

# The .pc finds its prefix from where it lies, so an install under any
# --prefix works as it is.
file(RELATIVE_PATH OVRAZIP_PC_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" OVRAZIP_PC_PREFIX ${OVRAZIP_PC_PREFIX})
# A static library's own libraries, for pkg-config --static: the codecs of
# the methods beyond deflate (libbz2 has no .pc of its own).
if(TESSALY_EXTRA_METHODS)
  set(OVRAZIP_PC_METHODS "liblzma libzstd")
  set(OVRAZIP_PC_METHOD_LIBS "-lbz2")
endif()
configure_file(cmake/ovrazip.pc.in ovrazip.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/ovrazip.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libovrazip-dev
  RENAME copyright COMPONENT development)
install(FILES ${debian_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libovrazip-dev
  COMPONENT development)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libovrazip-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "zlib1g-dev, libglib2.0-dev, uuid-dev, libbz2-dev, liblzma-dev, libzstd-dev, libgcrypt20-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "ZIP archive component of Tessaly (static library, headers)
OvraZip reads, writes, extracts, repairs and salvages ZIP archives, ZIP64
included. This package holds its C++20 headers, its static libraries, a
CMake package (find_package(OvraZip)) and a pkg-config file (ovrazip).")
