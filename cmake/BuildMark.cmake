# Writes the build mark into one small source, at every build, and touches it only when
# the mark changed: a new commit recompiles that file alone.
#   cmake -DSOURCE_DIR=<checkout> -DOUTPUT=<file.cpp> [-DMARK=<given mark>] -P BuildMark.cmake
# The mark is MARK when given (a packager's build number), else the checkout's number of
# commits and its commit ("878-686fc136931a"; "-dirty" after it when tracked files differ
# from that commit): the larger number is the newer build of one line of history. Else
# "unknown": a tarball without its history, or no git.
foreach(arg SOURCE_DIR OUTPUT)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "BuildMark: ${arg} not given")
  endif()
endforeach()

set(mark "${MARK}")
if(mark STREQUAL "")
  find_program(GIT_PROGRAM git)
  if(GIT_PROGRAM AND EXISTS "${SOURCE_DIR}/.git")
    execute_process(
      COMMAND "${GIT_PROGRAM}" -C "${SOURCE_DIR}" rev-list --count HEAD
      RESULT_VARIABLE counted
      OUTPUT_VARIABLE count
      ERROR_QUIET
      OUTPUT_STRIP_TRAILING_WHITESPACE
      TIMEOUT 60)
    execute_process(
      COMMAND "${GIT_PROGRAM}" -C "${SOURCE_DIR}" describe --always --abbrev=12 --dirty --exclude=*
      RESULT_VARIABLE described
      OUTPUT_VARIABLE commit
      ERROR_QUIET
      OUTPUT_STRIP_TRAILING_WHITESPACE
      TIMEOUT 60)
    if(counted EQUAL 0 AND described EQUAL 0)
      set(mark "${count}-${commit}")
    endif()
  endif()
endif()
# Shown as it stands in a C string: letters, digits and a few signs only.
string(REGEX REPLACE "[^A-Za-z0-9._+-]" "_" mark "${mark}")
if(mark STREQUAL "")
  set(mark "unknown")
endif()

set(text "// Written by cmake/BuildMark.cmake at every build; not kept in the repository.
const char *handlerBuildMark()
{
    return \"${mark}\";
}
")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
