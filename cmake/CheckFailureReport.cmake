# Checks the entry point of the self-checking executable: on the probe
# executable (the same entry point, one passing and one failing scenario) a
# failed scenario ends with "Some Tests were wrong" and status 1, and a filter
# that leaves only the passing one ends with status 0 and no report; on the
# self-checking executable itself a filter runs exactly the scenario named.
function(run_and_check label expected_status expect_report)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL expected_status)
    message(FATAL_ERROR "${label}: status ${status}, expected ${expected_status}\n${out}\n${err}")
  endif()
  string(FIND "${err}" "Some Tests were wrong" found)
  if(expect_report AND found EQUAL -1)
    message(FATAL_ERROR "${label}: the failure report is missing\n${err}")
  elseif(NOT expect_report AND NOT found EQUAL -1)
    message(FATAL_ERROR "${label}: unexpected failure report\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run_and_check("failing scenario" 1 TRUE ${PROBE})
run_and_check("filtered to the passing scenario" 0 FALSE ${PROBE} --gtest_filter=ReportProbe.Passes)
if(NOT last_output MATCHES "Running 1 test from 1 test suite")
  message(FATAL_ERROR "the filter ran other scenarios\n${last_output}")
endif()
run_and_check("self-checking executable, filtered" 0 FALSE ${CHECK} --gtest_filter=RangeSetTest.Contains)
if(NOT last_output MATCHES "Running 1 test from 1 test suite" OR NOT last_output MATCHES "RangeSetTest.Contains")
  message(FATAL_ERROR "the filter did not run exactly RangeSetTest.Contains\n${last_output}")
endif()
message(STATUS "failure report and filter behave")
