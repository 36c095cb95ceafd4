# Declares a GoogleTest executable and registers its tests with CTest.
#
#   vtrx_unit_test(<name> SOURCES <file>... LIBS <target>...)
#
# LIBS names what the test uses: the units under test and, from
# test_support/, test_support (the light helpers) or test_server_fixture (a
# fresh test server), so that a test links only what it needs.
#
# Without BUILD_TESTING it declares nothing, so the programs build without
# GoogleTest.
if(BUILD_TESTING)
  include(GoogleTest)
endif()

function(vtrx_unit_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Test names stay the parameter names given in the tests, not printed values.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endfunction()
