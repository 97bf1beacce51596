# Script mode (cmake -P), run at every build: writes OUTPUT with the checkout's revision
# (SOURCE_DIR's HEAD, short form), or "unknown" where the sources are not a git checkout.
# The file is rewritten only when the revision changed, so an unchanged checkout rebuilds nothing.
execute_process(COMMAND git rev-parse --short=7 HEAD WORKING_DIRECTORY "${SOURCE_DIR}"
                OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT revision MATCHES "^[0-9a-f]+$")
  set(revision "unknown")
endif()
set(content "#define KR_SOURCE_REVISION \"${revision}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
