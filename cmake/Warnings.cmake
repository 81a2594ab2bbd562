# One warning set for every target of ours; third-party headers come in through imported
# targets, which CMake marks as system includes, so they do not trip -Werror.
set(TESSALINE_WARNING_FLAGS
    -Wall -Wextra -Wpedantic
    -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-qual -Wformat=2 -Wimplicit-fallthrough
    -Wmissing-declarations -Wundef)
if(TESSALINE_WERROR)
  list(APPEND TESSALINE_WARNING_FLAGS -Werror)
endif()

function(tessaline_set_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${TESSALINE_WARNING_FLAGS}>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
endfunction()
