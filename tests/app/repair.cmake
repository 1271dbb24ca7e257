# The map repair end to end: RepairMapFile on maps made here (app_repair_tests)
# and the tessaly-fix command on maps made by other tools and on the corpus
# (app_repair_cli, read back with Python's zipfile).
tessaly_add_test(app_repair_tests
  repair_support.cpp
  repair_success.cpp
  repair_failures.cpp
  repair_safety.cpp
  LIBS tessaly_core ZLIB::ZLIB)
target_compile_definitions(app_repair_tests PRIVATE
  REPAIR_SCRATCH_DIR="${CMAKE_CURRENT_BINARY_DIR}/repair-scratch")
# The repair's temporary folder and the desktop trash its work folders go to.
# (Under Wine the temporary folder is Wine's own; the tests look there.)
set(repair_tmp "${CMAKE_CURRENT_BINARY_DIR}/repair-tmp")
file(MAKE_DIRECTORY "${repair_tmp}")
# Every repair unpacks, packs and reads back on all the processors' threads.
set_tests_properties(app_repair_tests PROPERTIES LABELS threads ENVIRONMENT
  "TMPDIR=${repair_tmp};XDG_DATA_HOME=${CMAKE_CURRENT_BINARY_DIR}/repair-xdg")

add_test(NAME app_repair_cli
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/repair/check_cli.py
    ${CMAKE_CURRENT_BINARY_DIR}/repair-cli ${TESSALY_CORPUS_DIR}
    ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tessaly-fix>)
# Without the corpus the rest still runs; the test then counts as skipped.
# One of the longest (minutes under Wine): started among the first.
set_tests_properties(app_repair_cli PROPERTIES SKIP_RETURN_CODE ${TESSALY_SKIP_CODE}
  ENVIRONMENT TESSALY_VERSION=${TESSALY_VERSION} COST 100)

# tessaly-fix --salvage on damaged copies of corpus maps, read back by other
# ZIP tools; skipped when the corpus or a reader is missing.
add_test(NAME app_salvage_cli
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/repair/salvage_cli.py
    ${CMAKE_CURRENT_BINARY_DIR}/salvage-cli ${TESSALY_CORPUS_DIR}
    ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tessaly-fix>)
set_tests_properties(app_salvage_cli PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE ${TESSALY_SKIP_CODE})
