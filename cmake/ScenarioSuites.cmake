# The self-checking executable: the entry point first, then the scenario
# suites in registration order. Static initialization follows the order of the
# object files, so this list fixes the order in which scenarios run.
# A suite joins the executable once its source exists.
set(QUORLEX_SUITES
  "DirectConnectTest:interconnect/Direct.cpp"
  "CacheTest:memory/Cache.cpp"
  "CacheSetTest:memory/CacheSet.cpp"
  "DRAMTest:memory/DRAM.cpp"
  "MSHRTest:memory/MSHR.cpp"
  "OutputBufferTest:cpu/ROB.cpp"
  "LDQueueTest:cpu/ROB.cpp"
  "ROBTest:cpu/ROB.cpp"
  "RISCVROBTest:cpu/riscv_ROB.cpp"
  "ROATest:cpu/ROA.cpp"
  "ROATestAlt:cpu/ROA_alt.cpp"
  "RISCVROATest:cpu/riscv_ROA.cpp"
  "InstrQueueTest:trace/InstrQueue.cpp"
  "RangeSetTest:utils/RangeSet.cpp")

set(unit_dir ${PROJECT_SOURCE_DIR}/tests/unit)
set(suite_sources ${unit_dir}/main.cpp)
set(built_suites "")
foreach(entry IN LISTS QUORLEX_SUITES)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 suite)
  list(GET parts 1 source)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${unit_dir}/${source})
  if(EXISTS ${unit_dir}/${source})
    list(APPEND built_suites ${suite})
    if(NOT ${unit_dir}/${source} IN_LIST suite_sources)
      list(APPEND suite_sources ${unit_dir}/${source})
    endif()
  endif()
endforeach()

add_executable(quorlex_check ${suite_sources})
target_include_directories(quorlex_check PRIVATE ${unit_dir})
target_link_libraries(quorlex_check PRIVATE quorlex GTest::gtest)
add_test(NAME quorlex_check COMMAND quorlex_check)
set_tests_properties(quorlex_check PROPERTIES
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  FAIL_REGULAR_EXPRESSION "Some Tests were wrong")

# The expected scenario list: the full list, cut to the suites built so far.
file(STRINGS ${unit_dir}/expected_scenarios.txt expected_lines)
set(expected "")
set(keep FALSE)
foreach(line IN LISTS expected_lines)
  if(line MATCHES "^([A-Za-z0-9_]+)\\.$")
    if(CMAKE_MATCH_1 IN_LIST built_suites)
      set(keep TRUE)
    else()
      set(keep FALSE)
    endif()
  endif()
  if(keep)
    string(APPEND expected "${line}\n")
  endif()
endforeach()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/expected_scenarios.txt "${expected}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${unit_dir}/expected_scenarios.txt)

add_test(NAME quorlex_check_scenario_list
  COMMAND ${CMAKE_COMMAND}
    -DEXE=$<TARGET_FILE:quorlex_check>
    -DEXPECTED=${CMAKE_CURRENT_BINARY_DIR}/expected_scenarios.txt
    -P ${PROJECT_SOURCE_DIR}/cmake/CompareScenarioList.cmake)

# The entry point's failure report and googletest's filter, checked on a
# probe executable that shares the entry point (it holds no scenario suite)
# and on the self-checking executable itself.
add_executable(quorlex_check_report_probe ${unit_dir}/main.cpp ${PROJECT_SOURCE_DIR}/tests/main_report/ReportProbe.cpp)
target_link_libraries(quorlex_check_report_probe PRIVATE GTest::gtest)
add_test(NAME quorlex_check_failure_report
  COMMAND ${CMAKE_COMMAND}
    -DPROBE=$<TARGET_FILE:quorlex_check_report_probe>
    -DCHECK=$<TARGET_FILE:quorlex_check>
    -P ${PROJECT_SOURCE_DIR}/cmake/CheckFailureReport.cmake)
