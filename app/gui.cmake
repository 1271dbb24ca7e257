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
