# The repair's small routines: work folder, ReplaceAll, DeleteFolder, text files.
tessaly_add_test(app_routines_tests routines_comfun.cpp routines_textfiles.cpp LIBS tessaly_core)
if(WIN32)
  # Wine's recycle bin is the desktop trash under XDG_DATA_HOME: keep the
  # test's folders out of the user's own. (Natively the test sets it itself.)
  set_tests_properties(app_routines_tests PROPERTIES
    ENVIRONMENT "XDG_DATA_HOME=${CMAKE_CURRENT_BINARY_DIR}/trash-home")
endif()
