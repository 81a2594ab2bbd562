# Sanitizer lanes are whole-build settings, so they apply to every target including tests.
if(TESSALINE_SANITIZER STREQUAL "address")
  add_compile_options(-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TESSALINE_SANITIZER STREQUAL "thread")
  add_compile_options(-O1 -g -fsanitize=thread)
  add_link_options(-fsanitize=thread)
  # The stock oneTBB library is not instrumented: TSan cannot see a task handed to a worker, so
  # every value a task reads from its caller shows as a race. The engine's parallel loops run on
  # the calling thread in this lane (project/internal/ParallelLoops.h); the threads the engine
  # starts itself are still checked against each other.
  add_compile_definitions(TESSALINE_SERIAL_PARALLEL_LOOPS)
elseif(NOT TESSALINE_SANITIZER STREQUAL "")
  message(FATAL_ERROR "TESSALINE_SANITIZER must be empty, 'address' or 'thread', not '${TESSALINE_SANITIZER}'")
endif()
