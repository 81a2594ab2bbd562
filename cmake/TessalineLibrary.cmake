# Helpers for the libraries of this repository.

include(GNUInstallDirs)

# Exported headers generated at build time (the project-file element classes) land here, apart
# from the engine's private generated files in generated/.
set(TESSALINE_GENERATED_INCLUDE_DIR "${CMAKE_BINARY_DIR}/generated/include")

# The shared libraries carry the project's version. Their SONAME changes with each release that
# may break the ABI: every minor release while the major version is 0, every major release after.
# Installed, each finds its sibling libraries in its own folder.
function(tessaline_set_shared_library_properties target)
  if(PROJECT_VERSION_MAJOR EQUAL 0)
    set(soversion "0.${PROJECT_VERSION_MINOR}")
  else()
    set(soversion "${PROJECT_VERSION_MAJOR}")
  endif()
  set_target_properties(${target} PROPERTIES
    VERSION "${PROJECT_VERSION}" SOVERSION "${soversion}" INSTALL_RPATH "$ORIGIN")
  # Hosts compile the exported headers as C++20, like the library.
  target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()

# A platform stand-in: platform/<name>/include/<name>/ is its public include folder and
# src/*.cpp its sources. The libraries are shared, so a process has one copy of their state
# (the shared log, the unit service) however many of our libraries link them.
function(tessaline_add_platform_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  add_library(tessaline_${name} SHARED ${sources})
  add_library(tessaline::${name} ALIAS tessaline_${name})
  set_target_properties(tessaline_${name} PROPERTIES EXPORT_NAME ${name})
  tessaline_set_shared_library_properties(tessaline_${name})
  target_include_directories(tessaline_${name} PUBLIC
    "$<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>" "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
  target_link_libraries(tessaline_${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  target_link_options(tessaline_${name} PRIVATE -Wl,--no-undefined)
  tessaline_set_warnings(tessaline_${name})
endfunction()

# The engine's archive and the shared library made from it (see the top-level CMakeLists.txt).
function(tessaline_add_engine_library)
  # A library target needs one source before any subsystem has added its own.
  set(anchor "${CMAKE_BINARY_DIR}/generated/engine_anchor.cpp")
  file(CONFIGURE OUTPUT "${anchor}" CONTENT "// Anchors the engine archive; the subsystems add the real sources.\n")
  add_library(tessaline_engine_internal STATIC "${anchor}")
  set_target_properties(tessaline_engine_internal PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN OFF)
  target_include_directories(tessaline_engine_internal PUBLIC
    "${PROJECT_SOURCE_DIR}/include" "${TESSALINE_GENERATED_INCLUDE_DIR}" "${PROJECT_SOURCE_DIR}"
    "${CMAKE_BINARY_DIR}/generated")
  tessaline_set_warnings(tessaline_engine_internal)

  add_library(tessaline_engine SHARED "${anchor}")
  add_library(tessaline::engine ALIAS tessaline_engine)
  set_target_properties(tessaline_engine PROPERTIES CXX_VISIBILITY_PRESET hidden EXPORT_NAME engine)
  tessaline_set_shared_library_properties(tessaline_engine)
  target_link_libraries(tessaline_engine PRIVATE
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,tessaline_engine_internal>")
  # Hosts see the exported headers only: include/ and the generated element headers.
  target_include_directories(tessaline_engine PUBLIC
    "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include;${TESSALINE_GENERATED_INCLUDE_DIR}>"
    "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
  target_link_options(tessaline_engine PRIVATE -Wl,--no-undefined)
endfunction()

# A subsystem folder adds every .cpp below it (generated sources are added by the folder itself).
# Dependencies are passed as PUBLIC_LIBS so the shared library and the tests see them too.
function(tessaline_add_engine_sources)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  target_sources(tessaline_engine_internal PRIVATE ${sources})
  target_link_libraries(tessaline_engine_internal PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  # The shared library re-links what the archive needs; its exported headers name the platform
  # types, so hosts get the platform libraries through it. Each library is named once, which keeps
  # the installed package's link interface short.
  get_target_property(public_linked tessaline_engine INTERFACE_LINK_LIBRARIES)
  get_target_property(all_linked tessaline_engine LINK_LIBRARIES)
  foreach(lib IN LISTS ARG_PUBLIC_LIBS)
    if(NOT lib IN_LIST public_linked)
      target_link_libraries(tessaline_engine PUBLIC ${lib})
    endif()
  endforeach()
  foreach(lib IN LISTS ARG_PRIVATE_LIBS)
    if(NOT lib IN_LIST all_linked)
      target_link_libraries(tessaline_engine PRIVATE ${lib})
    endif()
  endforeach()
endfunction()
