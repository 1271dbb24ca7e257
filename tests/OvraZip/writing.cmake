# Writing: unit tests of the writers, adding and removal, their faults, and
# a table of every write path read back by other ZIP tools through the
# ovrazip tool (under Wine for the Windows build).
tessaly_add_test(ovrazip-writing
  writing_layout.cpp
  writing_folders.cpp
  writing_faults.cpp
  writing_names.cpp
  writing_hostile.cpp
  writing_fuzz_inputs.cpp
  writing_large.cpp
  writing_replace.cpp
  writing_encryption.cpp
  LIBS ovrazip ZLIB::ZLIB
  # The add queue, block deflate, streamed data and encryption on one thread
  # and on four.
  THREADS AddFolderTree.Threads* AddFolderTree.AFileThatCannotBeOpened* BlockDeflater.*
    AddStream.DataPastTheStreamedSize* ReplaceEntryDataThreads.*
    EncryptNewEntries.OneThreadOrFour*)

find_package(Python3 COMPONENTS Interpreter REQUIRED)

# Every writer killed at each system call that changes files (Linux: strace).
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME ovrazip-write-kills
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/writing/kill_table.py
      $<TARGET_FILE:ovrazip-tool>)
  set_tests_properties(ovrazip-write-kills PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()
foreach(group own-fast-memory own-fast-tempfiles own-rebuild-memory own-rebuild-tempfiles
        foreign-zip-file foreign-zip-pipe foreign-zip-stdin foreign-zip-cut
        foreign-7z foreign-bsdtar-zip64 foreign-python-file foreign-python-pipe
        foreign-jar alternating errors paths threads)
  add_test(NAME ovrazip-write-table-${group}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/writing/write_table.py
      $<TARGET_FILE:ovrazip-tool> "emulator=${CMAKE_CROSSCOMPILING_EMULATOR}" ${group})
  set_tests_properties(ovrazip-write-table-${group} PROPERTIES TIMEOUT 900)
endforeach()
set_tests_properties(ovrazip-write-table-threads PROPERTIES LABELS threads)
# Runs that meet: two adds at once, and a run ended by SIGINT while it stages.
foreach(group two-adds interrupted)
  add_test(NAME ovrazip-runs-${group}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/writing/runs_at_once.py
      $<TARGET_FILE:ovrazip-tool> "emulator=${CMAKE_CROSSCOMPILING_EMULATOR}" ${group})
  set_tests_properties(ovrazip-runs-${group} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endforeach()
