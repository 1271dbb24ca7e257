# Interoperability with other ZIP tools, the shared corpus, and bad input.
# The Python drivers run the ovrazip tool (under Wine for the Windows build)
# and read the same archives with Python's zipfile as the reference.
find_package(Python3 COMPONENTS Interpreter REQUIRED)

set(OVRAZIP_INTEROP_DIR ${CMAKE_CURRENT_SOURCE_DIR}/interop)
set(OVRAZIP_EMULATOR "emulator=${CMAKE_CROSSCOMPILING_EMULATOR}")
# Whether the build reads and writes bzip2, LZMA, Zstandard and xz entries.
if(TESSALY_EXTRA_METHODS)
  set(OVRAZIP_METHODS_ENV OVRAZIP_EXTRA_METHODS=1)
else()
  set(OVRAZIP_METHODS_ENV OVRAZIP_EXTRA_METHODS=0)
endif()

foreach(case zip-default zip-stored zip-best zip-comment zip-descriptors zip-to-pipe
        7z-deflate 7z-stored 7z-deflate64 bsdtar bsdtar-stored bsdtar-to-pipe
        python-stored python-deflated python-comment python-stream jar)
  add_test(NAME ovrazip-interop-${case}
    COMMAND ${Python3_EXECUTABLE} ${OVRAZIP_INTEROP_DIR}/interop.py
      $<TARGET_FILE:ovrazip-tool> ${OVRAZIP_EMULATOR} ${case})
  set_tests_properties(ovrazip-interop-${case} PROPERTIES TIMEOUT 600)
endforeach()

foreach(group parsing extract reading writing metadata passwords)
  add_test(NAME ovrazip-cli-${group}
    COMMAND ${Python3_EXECUTABLE} ${OVRAZIP_INTEROP_DIR}/cli.py
      $<TARGET_FILE:ovrazip-tool> ${OVRAZIP_EMULATOR} ${group})
  set_tests_properties(ovrazip-cli-${group} PROPERTIES TIMEOUT 600)
endforeach()

foreach(part go-zip libzip mmap)
  add_test(NAME ovrazip-corpus-${part}
    COMMAND ${Python3_EXECUTABLE} ${OVRAZIP_INTEROP_DIR}/corpus.py
      $<TARGET_FILE:ovrazip-tool> ${OVRAZIP_EMULATOR} ${TESSALY_CORPUS_DIR}
      ${part}/)
  set_tests_properties(ovrazip-corpus-${part} PROPERTIES TIMEOUT 1200
    SKIP_RETURN_CODE ${TESSALY_SKIP_CODE} ENVIRONMENT ${OVRAZIP_METHODS_ENV})
endforeach()

# Encrypted archives of the peers and the corpus, read with a password.
add_test(NAME ovrazip-encrypted
  COMMAND ${Python3_EXECUTABLE} ${OVRAZIP_INTEROP_DIR}/encrypted.py
    $<TARGET_FILE:ovrazip-tool> ${OVRAZIP_EMULATOR} ${TESSALY_CORPUS_DIR})
set_tests_properties(ovrazip-encrypted PROPERTIES TIMEOUT 900)

# Methods beyond deflate: one table of method x direction x peer (methods.py).
add_test(NAME ovrazip-methods
  COMMAND ${Python3_EXECUTABLE} ${OVRAZIP_INTEROP_DIR}/methods.py
    $<TARGET_FILE:ovrazip-tool> ${OVRAZIP_EMULATOR} ${TESSALY_CORPUS_DIR})
set_tests_properties(ovrazip-methods PROPERTIES TIMEOUT 900 ENVIRONMENT ${OVRAZIP_METHODS_ENV})

tessaly_add_test(ovrazip-badinput
  interop/badinput_support.cpp
  interop/badinput_mutations.cpp
  interop/badinput_entries.cpp
  interop/badinput_probes.cpp
  LIBS ovrazip ZLIB::ZLIB)
set_tests_properties(ovrazip-badinput PROPERTIES TIMEOUT 1200 COST 50)

# Large archives, made and removed by the test, in one native build only;
# the Windows build takes the classic 2.8 GB archive and the 70,000 entries.
# What the peers make of the big sparse files is kept in the build tree,
# made once for both builds. The cases run beside each other, but those that
# write gigabytes take turns (in both builds); each is skipped when the disk
# has too little room for it. The longest tests of a build: started first.
set(OVRAZIP_LARGE_SOURCES "${PROJECT_SOURCE_DIR}/build/large-sources" CACHE PATH
  "Where the large-archive tests keep the sources they make once")
if(NOT TESSALY_SANITIZE)
  if(CMAKE_CROSSCOMPILING)
    set(OVRAZIP_LARGE_CASES classic entries)
  else()
    set(OVRAZIP_LARGE_CASES classic entries big-entry past-4gib salvage)
  endif()
  foreach(case ${OVRAZIP_LARGE_CASES})
    add_test(NAME ovrazip-large-${case}
      COMMAND ${Python3_EXECUTABLE} ${OVRAZIP_INTEROP_DIR}/large.py
        $<TARGET_FILE:ovrazip-tool> ${OVRAZIP_EMULATOR} ${case})
    set_tests_properties(ovrazip-large-${case} PROPERTIES LABELS large
      ENVIRONMENT "OVRAZIP_LARGE_SOURCES=${OVRAZIP_LARGE_SOURCES}" COST 200
      TIMEOUT 3600 SKIP_RETURN_CODE ${TESSALY_SKIP_CODE})
  endforeach()
endif()
