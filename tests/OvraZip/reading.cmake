# Unit tests of reading: records, the component, directory loading and extraction.
tessaly_add_test(zip_reading_tests
  reading_records_tests.cpp
  reading_directory_tests.cpp
  reading_extraction_tests.cpp
  reading_component_tests.cpp
  reading_continue_tests.cpp
  reading_threads_tests.cpp
  reading_error_kinds_tests.cpp
  reading_decryption_tests.cpp
  LIBS ovrazip ZLIB::ZLIB Gcrypt::Gcrypt)
# Every extraction here runs on all the processors' threads.
set_tests_properties(zip_reading_tests PROPERTIES LABELS threads)

# The reading commands of the ovrazip tool, called in process.
tessaly_add_test(zip_reading_tool_tests
  reading_tool_tests.cpp
  ${PROJECT_SOURCE_DIR}/OvraZip/tool/ReadCommands.cpp
  ${PROJECT_SOURCE_DIR}/OvraZip/tool/WriteCommands.cpp
  ${PROJECT_SOURCE_DIR}/OvraZip/tool/ToolSupport.cpp
  ${PROJECT_SOURCE_DIR}/OvraZip/tool/CommandLine.cpp
  ${PROJECT_SOURCE_DIR}/OvraZip/tool/Help.cpp
  ${PROJECT_SOURCE_DIR}/OvraZip/tool/LongListing.cpp
  ${PROJECT_SOURCE_DIR}/OvraZip/tool/AddPlan.cpp
  ${PROJECT_SOURCE_DIR}/OvraZip/tool/SalvageCommand.cpp
  ${PROJECT_SOURCE_DIR}/OvraZip/tool/Passwords.cpp
  LIBS ovrazip ZLIB::ZLIB)
