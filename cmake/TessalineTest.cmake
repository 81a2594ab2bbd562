include(GoogleTest)

# Environment of every test: hermetic shader compiles and a small llvmpipe thread pool, so GL test
# executables can run side by side under parallel ctest.
set(TESSALINE_TEST_ENVIRONMENT "MESA_SHADER_CACHE_DISABLE=true" "LP_NUM_THREADS=2")
if(TESSALINE_SANITIZER STREQUAL "thread")
  # The software GL driver and its LLVM JIT are not instrumented; their internal locking is
  # reported as races when several contexts run on several threads.
  set(tsan_supp "${CMAKE_BINARY_DIR}/tsan.supp")
  file(CONFIGURE OUTPUT "${tsan_supp}" CONTENT "race:swrast_dri.so\nrace:libLLVM-15.so.1\nrace:libtbb.so\n")
  list(APPEND TESSALINE_TEST_ENVIRONMENT "TSAN_OPTIONS=suppressions=${tsan_supp} second_deadlock_stack=1")
elseif(TESSALINE_SANITIZER STREQUAL "address")
  list(APPEND TESSALINE_TEST_ENVIRONMENT "ASAN_OPTIONS=detect_stack_use_after_return=1:strict_string_checks=1"
       "UBSAN_OPTIONS=print_stacktrace=1")
endif()

# Registers the cases of one test executable with ctest. Test names carry their labels:
# a case whose suite or name contains "Concurrency" gets the label concurrency (the TSan lane
# runs that label), one containing "Slow" gets slow; a GL executable labels all its cases gl.
function(tessaline_discover_tests target)
  cmake_parse_arguments(ARG "" "" "LABELS" ${ARGN})
  set(common_args DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${target} ${common_args}
    TEST_FILTER "-*Concurrency*:*Slow*"
    PROPERTIES ENVIRONMENT "${TESSALINE_TEST_ENVIRONMENT}" LABELS "unit;${ARG_LABELS}" TIMEOUT 600)
  gtest_discover_tests(${target} ${common_args}
    TEST_FILTER "*Concurrency*"
    PROPERTIES ENVIRONMENT "${TESSALINE_TEST_ENVIRONMENT}" LABELS "concurrency;${ARG_LABELS}" TIMEOUT 900)
  gtest_discover_tests(${target} ${common_args}
    TEST_FILTER "*Slow*-*Concurrency*"
    PROPERTIES ENVIRONMENT "${TESSALINE_TEST_ENVIRONMENT}" LABELS "slow;${ARG_LABELS}" TIMEOUT 1800)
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
    tessaline_discover_tests(${name}_gl LABELS gl)
  endif()
endfunction()
