# Portable core of the run-time layer: exceptions, streams, lists, date-time, masks,
# the thread pool, the option parser.
tessaly_add_test(rtl_core_tests
  core_exceptions_tests.cpp
  core_streams_tests.cpp
  core_lists_tests.cpp
  core_datetime_tests.cpp
  core_masks_tests.cpp
  core_threads_tests.cpp
  core_commandline_tests.cpp
  LIBS rtl
  THREADS ThreadPool.*)
