# Compiles a one-line source including HEADER with the flags in FLAGS.
# EXPECT=sees passes when it compiles; EXPECT=walled passes only when the
# compile fails because HEADER is not found (any other failure is a fault).
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/probe.cpp "#include \"${HEADER}\"\n")
execute_process(
  COMMAND ${COMPILER} -std=c++20 -fsyntax-only @${FLAGS} ${WORK}/probe.cpp
  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_VARIABLE errors)
if(EXPECT STREQUAL "sees")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${HEADER} should compile here:\n${errors}")
  endif()
elseif(result EQUAL 0)
  message(FATAL_ERROR "${HEADER} is reachable through the wall")
elseif(NOT errors MATCHES "${HEADER}['\"]? file not found|${HEADER}: No such file")
  message(FATAL_ERROR "${HEADER} failed for another reason:\n${errors}")
endif()
