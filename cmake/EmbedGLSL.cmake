# Built-in GLSL: the .vert, .frag and .geom files of a folder become constant texts of the engine.
#
# tessaline_embed_glsl(<target> <folder> <name>) generates, in the build tree,
# generated/<folder relative to the project>/<name>.h and .cpp: one
# `extern const char <file name with '.' as '_'>[]` per stage file, holding the file's text, in
# the namespace Marvane::Tessaline::SDK::Engine::glsl. GLSL has no include of its own, so code
# that several stages share lives in .glsl files of the same folder: a line
#   #include "Name.glsl"
# is replaced by that file's text (one level; .glsl files are not embedded by themselves). The
# pair is regenerated whenever a GLSL file changes (a file added or removed is seen at the next
# configure, as with the globbed sources).
#
# Run as a script (cmake -P) it does the generation itself; the build calls it so.

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: GLSL_FILES (a ;-list, passed with '|' as separator), OUTPUT_HEADER, OUTPUT_SOURCE,
  # HEADER_INCLUDE (how the source includes the header).
  string(REPLACE "|" ";" files "${GLSL_FILES}")
  set(header "#pragma once\n\n// Generated from the GLSL files of the engine; do not edit.\n\n")
  string(APPEND header "namespace Marvane::Tessaline::SDK::Engine::glsl {\n\n")
  set(source "// Generated from the GLSL files of the engine; do not edit.\n\n")
  string(APPEND source "#include \"${HEADER_INCLUDE}\"\n\nnamespace Marvane::Tessaline::SDK::Engine::glsl {\n\n")
  foreach(file IN LISTS files)
    get_filename_component(base "${file}" NAME)
    string(MAKE_C_IDENTIFIER "${base}" symbol)
    file(READ "${file}" text)
    get_filename_component(folder "${file}" DIRECTORY)
    string(REGEX MATCHALL "#include \"[^\"\n]+\"" includes "${text}")
    list(REMOVE_DUPLICATES includes)
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "#include \"([^\"\n]+)\"" "\\1" included "${include}")
      if(NOT EXISTS "${folder}/${included}")
        message(FATAL_ERROR "${file}: includes ${included}, which is not in ${folder}")
      endif()
      file(READ "${folder}/${included}" included_text)
      string(REPLACE "${include}" "${included_text}" text "${text}")
    endforeach()
    # The raw literal's delimiter must not occur in the text.
    string(FIND "${text}" ")glsl\"" clash)
    if(NOT clash EQUAL -1)
      message(FATAL_ERROR "${file}: contains the sequence )glsl\" that ends the embedded literal")
    endif()
    string(APPEND header "// ${base}\nextern const char ${symbol}[];\n")
    # The header's extern declaration gives the definition external linkage.
    string(APPEND source "const char ${symbol}[] = R\"glsl(${text})glsl\";\n\n")
  endforeach()
  string(APPEND header "\n} // namespace Marvane::Tessaline::SDK::Engine::glsl\n")
  string(APPEND source "} // namespace Marvane::Tessaline::SDK::Engine::glsl\n")
  # Written only when the text changes, so an unchanged header does not rebuild its includers.
  function(write_if_changed path text)
    set(old "")
    if(EXISTS "${path}")
      file(READ "${path}" old)
    endif()
    if(NOT old STREQUAL "${text}")
      file(WRITE "${path}" "${text}")
    endif()
  endfunction()
  write_if_changed("${OUTPUT_HEADER}" "${header}")
  write_if_changed("${OUTPUT_SOURCE}" "${source}")
  return()
endif()

set(TESSALINE_EMBED_GLSL_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(tessaline_embed_glsl target folder name)
  file(GLOB files CONFIGURE_DEPENDS "${folder}/*.vert" "${folder}/*.frag" "${folder}/*.geom")
  file(GLOB shared CONFIGURE_DEPENDS "${folder}/*.glsl")
  list(SORT files)
  file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${folder}")
  set(out_dir "${CMAKE_BINARY_DIR}/generated/${relative}")
  set(out_header "${out_dir}/${name}.h")
  set(out_source "${out_dir}/${name}.cpp")
  file(MAKE_DIRECTORY "${out_dir}")
  string(REPLACE ";" "|" file_arg "${files}")
  add_custom_command(
    OUTPUT "${out_header}" "${out_source}"
    COMMAND "${CMAKE_COMMAND}" "-DGLSL_FILES=${file_arg}" "-DOUTPUT_HEADER=${out_header}"
            "-DOUTPUT_SOURCE=${out_source}" "-DHEADER_INCLUDE=${relative}/${name}.h"
            -P "${TESSALINE_EMBED_GLSL_SCRIPT}"
    DEPENDS ${files} ${shared} "${TESSALINE_EMBED_GLSL_SCRIPT}"
    COMMENT "Embedding the GLSL of ${relative}"
    VERBATIM)
  # The rule lives in this folder; the target may be another folder's, so a target of this folder
  # runs it and the library waits for that target.
  add_custom_target(${target}_${name} DEPENDS "${out_header}" "${out_source}")
  add_dependencies(${target} ${target}_${name})
  target_sources(${target} PRIVATE "${out_header}" "${out_source}")
endfunction()
