# The Debian package's description as CPack hands it to the control file: each line as written,
# none begun by the ';' with which set() joins several strings.
# Usage: cmake -DCONFIG=build/CPackConfig.cmake -P package-description.cmake
include(${CONFIG})
set(text "${CPACK_PACKAGE_DESCRIPTION}")
if(text STREQUAL "")
  message(FATAL_ERROR "the package has no description")
endif()
string(FIND "${text}" ";" at)
if(NOT at EQUAL -1)
  string(SUBSTRING "${text}" ${at} 40 near)
  message(FATAL_ERROR "the description holds a ';' where lines were joined: '${near}'")
endif()
string(REGEX MATCHALL "\n" breaks "${text}")
list(LENGTH breaks count)
math(EXPR count "${count} + 1")
message(STATUS "${count} lines, none begun by ';'")
