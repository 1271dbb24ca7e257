# The windowed program (owned with the toolkit).
add_library(tessaly_windows STATIC
  MainForm.cpp
  AboutFrm.cpp
)
target_link_libraries(tessaly_windows PUBLIC tessaly_core toolkit)

add_executable(Tessaly main.cpp)
target_link_libraries(Tessaly PRIVATE tessaly_windows)
tessaly_windows_resources(Tessaly "Tessaly map repair")
if(WIN32)
  # A GUI-subsystem program whose entry is still main().
  set_target_properties(Tessaly PROPERTIES WIN32_EXECUTABLE ON)
  target_link_options(Tessaly PRIVATE -mwindows)
else()
  # Debian's programs are lower case; Windows keeps Tessaly.exe.
  set_target_properties(Tessaly PROPERTIES OUTPUT_NAME tessaly)
endif()

# The window icon of X11 desktops, built into the program (Windows takes the
# .ico resource): the PNG's bytes as a C array.
set(tessaly_icon_png ${CMAKE_CURRENT_SOURCE_DIR}/res/tessaly-48.png)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tessaly_icon_png})
file(READ ${tessaly_icon_png} tessaly_icon_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," tessaly_icon_bytes "${tessaly_icon_hex}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/TessalyIcon.h
  CONTENT "// Made by the build from app/res/tessaly-48.png.\n#pragma once\ninline constexpr unsigned char kTessalyIconPng[] = {${tessaly_icon_bytes}};\n")
