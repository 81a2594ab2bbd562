# One benchmark program per folder of bench/: every *Bench.cpp below it. CI runs each once with a
# tiny minimum time and TESSALINE_BENCH_SMALL=1 (benchmarks shrink their inputs) so they cannot
# rot; real figures come from the release preset, run by hand (docs/performance.md).
function(tessaline_add_benchmarks name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Bench.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tessaline_bench_support benchmark::benchmark_main)
  tessaline_set_warnings(${name})
  add_test(NAME bench.${name} COMMAND ${name} --benchmark_min_time=0.001)
  set_tests_properties(bench.${name} PROPERTIES LABELS bench TIMEOUT 900
    ENVIRONMENT "MESA_SHADER_CACHE_DISABLE=true;LP_NUM_THREADS=2;TESSALINE_BENCH_SMALL=1")
endfunction()
