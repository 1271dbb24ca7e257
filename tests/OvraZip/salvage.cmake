# Salvage of damaged archives: the component on small archives made here
# (zip_salvage_tests) and ovrazip salvage on damaged copies of corpus maps,
# read back by other ZIP tools (ovrazip-salvage-corpus).
tessaly_add_test(zip_salvage_tests salvage_tests.cpp LIBS ovrazip Gcrypt::Gcrypt)
# A salvage whose work grew with the square of the size would not end in time.
set_tests_properties(zip_salvage_tests PROPERTIES TIMEOUT 300)

find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME ovrazip-salvage-corpus
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/interop/salvage.py
    $<TARGET_FILE:ovrazip-tool> "emulator=${CMAKE_CROSSCOMPILING_EMULATOR}"
    ${TESSALY_CORPUS_DIR} ${CMAKE_CURRENT_BINARY_DIR}/salvage-corpus)
set_tests_properties(ovrazip-salvage-corpus PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE ${TESSALY_SKIP_CODE})
