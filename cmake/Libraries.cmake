# Libraries beside zlib, each an imported target.
#   Gcrypt::Gcrypt     AES, HMAC and key derivation for encrypted entries;
#                      linked statically on Windows, where each program is one
#                      .exe (its LGPL text ships beside it)
#   BZip2::BZip2, LibLZMA::LibLZMA, Zstd::Zstd
#                      bzip2, LZMA/xz and Zstandard entries; native builds
#                      only, since Debian has none of them for mingw-w64
if(WIN32)
  find_library(TESSALY_GCRYPT_STATIC libgcrypt.a REQUIRED)
  find_library(TESSALY_GPG_ERROR_STATIC libgpg-error.a REQUIRED)
  add_library(Gcrypt::Gcrypt INTERFACE IMPORTED)
  target_link_libraries(Gcrypt::Gcrypt INTERFACE
    ${TESSALY_GCRYPT_STATIC} ${TESSALY_GPG_ERROR_STATIC} ws2_32)
  set(TESSALY_EXTRA_METHODS OFF)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TESSALY_GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
  add_library(Gcrypt::Gcrypt ALIAS PkgConfig::TESSALY_GCRYPT)
  find_package(BZip2 REQUIRED)
  find_package(LibLZMA REQUIRED)
  pkg_check_modules(TESSALY_ZSTD REQUIRED IMPORTED_TARGET libzstd)
  add_library(Zstd::Zstd ALIAS PkgConfig::TESSALY_ZSTD)
  set(TESSALY_EXTRA_METHODS ON)
endif()
