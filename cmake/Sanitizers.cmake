# Sanitizer lanes are whole-build settings, so they apply to every target including tests.
if(TESSALINE_SANITIZER STREQUAL "address")
  add_compile_options(-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TESSALINE_SANITIZER STREQUAL "thread")
  add_compile_options(-O1 -g -fsanitize=thread)
  add_link_options(-fsanitize=thread)
elseif(NOT TESSALINE_SANITIZER STREQUAL "")
  message(FATAL_ERROR "TESSALINE_SANITIZER must be empty, 'address' or 'thread', not '${TESSALINE_SANITIZER}'")
endif()
