# Read by ctest after the tests that gtest_discover_tests found: each list of
# discovered tests (TEST_LIST, by default <target>_TESTS) holds Windows test
# programs, which run under scripts/wine-run, and each of those tests asks for
# one Wine session of scripts/wine-ctest (see CMakeLists.txt).
get_cmake_property(sorvel_variables VARIABLES)
foreach(sorvel_variable IN LISTS sorvel_variables)
  if(sorvel_variable MATCHES "_TESTS$")
    foreach(sorvel_test IN LISTS ${sorvel_variable})
      set_tests_properties("${sorvel_test}" PROPERTIES RESOURCE_GROUPS wine_session:1)
    endforeach()
  endif()
endforeach()
