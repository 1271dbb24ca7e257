# tessaly-fix on names outside the Windows code page and on paths past 260
# characters (and, on Windows, wildcards and code-page entry names).
add_test(NAME app_paths
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/paths/check_paths.py
    ${CMAKE_CURRENT_BINARY_DIR}/paths-work $<TARGET_FILE:ovrazip-tool>
    ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tessaly-fix>)
