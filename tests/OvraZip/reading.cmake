# Unit tests of reading: records, the component, directory loading and extraction.
tessaly_add_test(zip_reading_tests
  reading_records_tests.cpp
  reading_directory_tests.cpp
  reading_extraction_tests.cpp
  reading_component_tests.cpp
  LIBS ovrazip)
