# The two windows on the build's toolkit back end (FLTK, or Win32 under Wine),
# and on Linux the real program driven from outside under the test display.
tessaly_add_test(windows_test windows_forms.cpp windows/MapFile.cpp
  LIBS tessaly_windows ZLIB::ZLIB)
# Pictures of the windows go under the build folder, wherever the test runs.
target_compile_definitions(windows_test PRIVATE
  TESSALY_SCREENSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}/screenshots")
# Only the active window has the focus: window tests take turns on the display.
set_tests_properties(windows_test PROPERTIES RESOURCE_LOCK tessaly_display)

# The layout is designed at 96 dpi and drawn at the screen's (Windows'
# LogPixels, the desktop's Xft.dpi): at 125, 150 and 200 % it is drawn
# larger by as much, still as designed, and every text fits.
set(windows_dpi_tests)
foreach(dpi 120 144 192)
  add_test(NAME windows_test_at_${dpi}_dpi
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/at_dpi.sh ${dpi}
            ${CMAKE_CURRENT_BINARY_DIR}/dpi-prefix-${dpi} $<TARGET_FILE:windows_test>)
  set_tests_properties(windows_test_at_${dpi}_dpi PROPERTIES
    RESOURCE_LOCK tessaly_display SKIP_RETURN_CODE 77 TIMEOUT 300)
  list(APPEND windows_dpi_tests windows_test_at_${dpi}_dpi)
endforeach()

if(NOT WIN32)
  # Work folders and the trash of the repairs stay inside the build folder.
  set(windows_home ${CMAKE_CURRENT_BINARY_DIR}/windows_home)
  file(MAKE_DIRECTORY ${windows_home}/tmp ${windows_home}/data)
  set_tests_properties(windows_test ${windows_dpi_tests} PROPERTIES
    ENVIRONMENT "TMPDIR=${windows_home}/tmp;XDG_DATA_HOME=${windows_home}/data")
  add_test(NAME windows_end_to_end
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/end_to_end.sh $<TARGET_FILE:Tessaly>
            ${CMAKE_CURRENT_BINARY_DIR}/screenshots)
  add_test(NAME windows_end_to_end_own_chooser
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/end_to_end.sh $<TARGET_FILE:Tessaly>
            ${CMAKE_CURRENT_BINARY_DIR}/screenshots own-chooser)
  add_test(NAME windows_end_to_end_map_argument
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/end_to_end.sh $<TARGET_FILE:Tessaly>
            ${CMAKE_CURRENT_BINARY_DIR}/screenshots map-argument)
  # Each runs alone: beside busy tests, which unpack on every core, GTK's
  # chooser in the sanitizer build takes longer to come and go than the
  # script waits.
  set_tests_properties(windows_end_to_end windows_end_to_end_own_chooser
    windows_end_to_end_map_argument PROPERTIES
    TIMEOUT 120 RESOURCE_LOCK tessaly_display PROCESSORS 8)
  if(TESSALY_SANITIZE)
    # The font libraries' own caches are no leaks of ours.
    set_property(TEST windows_test ${windows_dpi_tests} windows_end_to_end windows_end_to_end_own_chooser
      windows_end_to_end_map_argument APPEND PROPERTY ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/toolkit/lsan.supp")
  endif()
endif()
