# Run after a test program is linked (KEL_TESTS_BY_SUITE): lists the program's tests and writes
# one CTest case per test suite, named "<Suite>.* (<program>)" (a suite's name may recur in another
# program), that runs the suite's tests in one process of the program. Every test runs, as with a
# case per test; a run starts the program once per suite instead of once per test.
#   -D PROGRAM=<test program> -D OUTPUT=<CTest file to write> -D PROPERTIES_FILE=<file that sets
#   kel_properties, the cases' CTest properties as name;value pairs>
include(${PROPERTIES_FILE})
execute_process(COMMAND ${PROGRAM} --gtest_list_tests
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}${errors}")
endif()

set(properties "")
list(LENGTH kel_properties count)
set(at 0)
while(at LESS count)
  math(EXPR next "${at} + 1")
  list(GET kel_properties ${at} key)
  list(GET kel_properties ${next} value)
  string(APPEND properties " ${key} [==[${value}]==]")
  math(EXPR at "${at} + 2")
endwhile()

get_filename_component(program_name ${PROGRAM} NAME)
set(script "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite's line: its name and a dot, a parameterised suite's with a comment after it; the
  # tests' lines below it are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(case "${CMAKE_MATCH_1}.* (${program_name})")
    string(APPEND script
      "add_test([==[${case}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${CMAKE_MATCH_1}.*]==])\n"
      "set_tests_properties([==[${case}]==] PROPERTIES${properties})\n")
  endif()
endforeach()
file(WRITE ${OUTPUT} "${script}")
