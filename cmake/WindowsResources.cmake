# tessaly_windows_resources(TARGET DESCRIPTION): gives a Windows program our
# icon, version information from the project version and its manifest.
if(WIN32)
  enable_language(RC)
  # "1.01" -> 1: the numeric fields take no leading zero.
  math(EXPR TESSALY_VERSION_MINOR "${PROJECT_VERSION_MINOR}")
endif()

function(tessaly_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(TESSALY_PROGRAM ${target} OUTPUT_NAME)
  if(NOT TESSALY_PROGRAM)
    set(TESSALY_PROGRAM ${target})
  endif()
  set(TESSALY_DESCRIPTION "${description}")
  set(TESSALY_ICON "${PROJECT_SOURCE_DIR}/app/res/tessaly.ico")
  set(TESSALY_MANIFEST "${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest")
  set(windows_dir "${PROJECT_SOURCE_DIR}/cmake/windows")
  configure_file(${windows_dir}/program.manifest.in ${TESSALY_MANIFEST} @ONLY)
  configure_file(${windows_dir}/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES
    OBJECT_DEPENDS "${TESSALY_ICON};${TESSALY_MANIFEST}")
endfunction()
