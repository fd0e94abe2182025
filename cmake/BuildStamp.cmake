# Fills CORVANE_GIT_COMMIT and CORVANE_BUILD_TIME at configure time; the build
# script configures on every build, so both follow the tree being built.
execute_process(COMMAND git rev-parse HEAD
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  OUTPUT_VARIABLE CORVANE_GIT_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET RESULT_VARIABLE git_result)
if(NOT git_result EQUAL 0 OR CORVANE_GIT_COMMIT STREQUAL "")
  set(CORVANE_GIT_COMMIT "0000000000000000000000000000000000000000")
endif()
# A release (script/release) sets SOURCE_DATE_EPOCH to the commit's time, which
# string(TIMESTAMP) then gives instead of the clock: two builds of one commit
# carry the same build time, written in UTC wherever they are built.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP CORVANE_BUILD_TIME "%Y-%m-%d %H:%M:%S" UTC)
else()
  string(TIMESTAMP CORVANE_BUILD_TIME "%Y-%m-%d %H:%M:%S")
endif()
