# The header check: every header a host may include compiles on its own, so none leans on what
# another header included first.
#
# tessaline_add_header_check(<target> INCLUDE_ROOTS <dir>... HEADERS <file>... LIBS <lib>...
#                            [DEPENDS <target>...])
# generates one translation unit per header, holding nothing but `#include <name>` (name: the
# header's path below the include root that holds it), and compiles them into the object library
# <target> with the project's warnings. The library is part of every build. It takes its include
# folders from LIBS alone, so a header that includes a private engine header fails as it would in a
# host. DEPENDS are targets that make generated headers.

function(tessaline_add_header_check target)
  cmake_parse_arguments(ARG "" "" "INCLUDE_ROOTS;HEADERS;LIBS;DEPENDS" ${ARGN})
  set(out_dir "${CMAKE_BINARY_DIR}/generated/header_check")
  set(units "")
  foreach(header IN LISTS ARG_HEADERS)
    set(name "")
    foreach(root IN LISTS ARG_INCLUDE_ROOTS)
      file(RELATIVE_PATH relative "${root}" "${header}")
      if(NOT relative MATCHES "^\\.\\./")
        set(name "${relative}")
        break()
      endif()
    endforeach()
    if(name STREQUAL "")
      message(FATAL_ERROR "header check: ${header} lies in none of the include roots ${ARG_INCLUDE_ROOTS}")
    endif()
    set(unit "${out_dir}/${name}.cpp")
    # Rewritten only when the text changes, so a new configure does not rebuild the check.
    file(CONFIGURE OUTPUT "${unit}"
         CONTENT "// Generated: <${name}> compiles on its own.\n#include <${name}>\n" @ONLY)
    list(APPEND units "${unit}")
  endforeach()
  # Units of headers that are gone would otherwise linger in the folder.
  file(GLOB_RECURSE existing "${out_dir}/*.cpp")
  foreach(unit IN LISTS existing)
    if(NOT unit IN_LIST units)
      file(REMOVE "${unit}")
    endif()
  endforeach()
  add_library(${target} OBJECT ${units})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
  tessaline_set_warnings(${target})
endfunction()
