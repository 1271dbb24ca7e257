# OS services and locale-aware strings of the run-time layer.
tessaly_add_test(rtl_os_tests os_files.cpp os_search.cpp os_strings.cpp os_paths.cpp
  os_staged.cpp os_locks.cpp LIBS rtl
  # A lock that another thread holds.
  THREADS FileLocks.AnotherThreadWaitsForTheHolder)
if(WIN32)
  target_sources(rtl_os_tests PRIVATE os_longpaths.cpp)
  # Wine's recycle bin is the desktop trash under XDG_DATA_HOME: keep the
  # test's folders out of the user's own. (Natively the test sets it itself.)
  set_tests_properties(rtl_os_tests PROPERTIES
    ENVIRONMENT "XDG_DATA_HOME=${CMAKE_CURRENT_BINARY_DIR}/trash-home")
endif()
