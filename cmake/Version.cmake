# TESSALY_VERSION: the version the packages and --version give. A release is
# a commit tagged v<project version>; any other commit builds as
# <project version>+git.<commit date, UTC>.<short hash>, so a package of work
# in progress never passes for the release. Without git (a source tarball)
# the plain project version stands. TESSALY_VERSION_DATE: the commit's time
# (else the configure time, or SOURCE_DATE_EPOCH), for the Debian changelog.
set(TESSALY_VERSION ${PROJECT_VERSION})
string(TIMESTAMP TESSALY_VERSION_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

function(tessaly_git out)
  execute_process(COMMAND ${GIT_EXECUTABLE} ${ARGN} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE text OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(text "")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A new commit or tag configures again, so the version follows it.
function(tessaly_configure_on_git_change)
  tessaly_git(branch symbolic-ref -q HEAD)
  foreach(ref HEAD refs/tags ${branch})
    tessaly_git(path rev-parse --git-path ${ref})
    get_filename_component(path "${path}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
    if(EXISTS "${path}")
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    endif()
  endforeach()
endfunction()

find_package(Git QUIET)
if(GIT_FOUND)
  tessaly_git(hash rev-parse --short=7 HEAD)
endif()
if(hash)
  tessaly_git(TESSALY_VERSION_DATE log -1 --format=%cd --date=rfc2822)
  tessaly_git(tags tag --points-at HEAD)
  string(REPLACE "\n" ";" tags "${tags}")
  if(NOT "v${PROJECT_VERSION}" IN_LIST tags)
    set(ENV{TZ} UTC)
    tessaly_git(day log -1 --format=%cd --date=format-local:%Y%m%d)
    set(TESSALY_VERSION ${PROJECT_VERSION}+git.${day}.${hash})
  endif()
  tessaly_configure_on_git_change()
endif()
message(STATUS "Tessaly version ${TESSALY_VERSION}")
