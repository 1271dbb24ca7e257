# The hardening Debian builds its packages with, in every build but the
# sanitizer ones (which bring their own checks and dislike some of these).
if(TESSALY_SANITIZE)
  return()
endif()
if(WIN32)
  # Address space layout randomisation and no execution of data pages.
  add_link_options(-Wl,--dynamicbase -Wl,--nxcompat)
else()
  add_compile_options(-fstack-protector-strong -fstack-clash-protection)
  # The fortified functions need optimisation; a build without it would only
  # be warned that they are not there.
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
