include(GoogleTest)

# The environment of every test (MESA_SHADER_CACHE_DISABLE, LP_NUM_THREADS, the sanitizer options)
# comes from the test presets and, for runs by hand, from the test main; gtest_discover_tests in
# PRE_TEST mode cannot carry list-valued properties, so each case gets exactly one label.
# Registers the cases of one test executable with ctest. Test names carry their labels:
# a case whose suite or name contains "Concurrency" gets the label concurrency (the TSan lane
# runs that label), one containing "Slow" gets slow; the other cases get unit, or gl in a GL
# executable.
function(tessaline_discover_tests target)
  cmake_parse_arguments(ARG "" "PLAIN_LABEL" "" ${ARGN})
  if(NOT ARG_PLAIN_LABEL)
    set(ARG_PLAIN_LABEL unit)
  endif()
  set(common_args DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${target} ${common_args}
    TEST_FILTER "-*Concurrency*:*Slow*"
    PROPERTIES LABELS ${ARG_PLAIN_LABEL} TIMEOUT 600)
  gtest_discover_tests(${target} ${common_args}
    TEST_FILTER "*Concurrency*"
    PROPERTIES LABELS concurrency TIMEOUT 900)
  gtest_discover_tests(${target} ${common_args}
    TEST_FILTER "*Slow*-*Concurrency*"
    PROPERTIES LABELS slow TIMEOUT 1800)
endfunction()

# One folder of tests: every *Test.cpp below it goes into <name>, every *GLTest.cpp into
# <name>_gl (linked with the headless GL context helpers). LIBS are what the code under test needs.
function(tessaline_add_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp")
  set(gl_sources ${all_sources})
  list(FILTER gl_sources INCLUDE REGEX "GLTest\\.cpp$")
  set(plain_sources ${all_sources})
  list(FILTER plain_sources EXCLUDE REGEX "GLTest\\.cpp$")
  if(plain_sources)
    add_executable(${name} ${plain_sources})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} tessaline_test_support)
    tessaline_set_warnings(${name})
    tessaline_discover_tests(${name})
  endif()
  if(gl_sources)
    if(NOT TARGET tessaline_test_support_gl)
      message(FATAL_ERROR "${name}: GL tests need the headless GL test support (platform/headless_gl)")
    endif()
    add_executable(${name}_gl ${gl_sources})
    target_link_libraries(${name}_gl PRIVATE ${ARG_LIBS} tessaline_test_support_gl)
    tessaline_set_warnings(${name}_gl)
    tessaline_discover_tests(${name}_gl PLAIN_LABEL gl)
  endif()
endfunction()
