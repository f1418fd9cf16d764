# Runs the self-checking executable with --gtest_list_tests and compares the
# listed suites and scenarios, in order, with the expected list.
execute_process(COMMAND ${EXE} --gtest_list_tests
  OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "listing the scenarios failed with status ${status}")
endif()
file(READ ${EXPECTED} expected)
if(NOT listed STREQUAL expected)
  message(FATAL_ERROR "scenario list differs.\nExpected:\n${expected}\nListed:\n${listed}")
endif()
message(STATUS "scenario list matches")
