# The SDK install: `cmake --install <build> --prefix DIR` gives
#   lib/libtessaline_engine.so*            the engine, with its SONAME and version
#   lib/libtessaline_<lib>.so*             the platform libraries it links (RUNPATH $ORIGIN)
#   include/tessaline/...                  the exported headers and the generated element headers
#   include/<lib>/...                      the platform libraries' headers
#   lib/cmake/tessaline/                   the CMake package: find_package(tessaline CONFIG),
#                                          target tessaline::engine, version file
#   lib/pkgconfig/tessaline.pc             the pkg-config file
# Nothing installed names the source or the build tree: the package and the pkg-config file
# locate the prefix from their own place, the libraries find each other through $ORIGIN.
# headless_gl (the tests' context), the tests, the tools and the sample host are not installed.

include(CMakePackageConfigHelpers)

set(TESSALINE_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/tessaline")
set(sdk_targets tessaline_engine)
foreach(lib IN LISTS TESSALINE_SDK_PLATFORM_LIBS)
  list(APPEND sdk_targets tessaline_${lib})
endforeach()

install(TARGETS ${sdk_targets} EXPORT tessalineTargets LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}")

install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/tessaline" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
  FILES_MATCHING PATTERN "*.h")
get_property(generated_headers GLOBAL PROPERTY TESSALINE_GENERATED_EXPORTED_HEADERS)
foreach(header IN LISTS generated_headers)
  file(RELATIVE_PATH relative "${TESSALINE_GENERATED_INCLUDE_DIR}" "${header}")
  get_filename_component(folder "${relative}" DIRECTORY)
  install(FILES "${header}" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/${folder}")
endforeach()
foreach(lib IN LISTS TESSALINE_SDK_PLATFORM_LIBS)
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/platform/${lib}/include/${lib}"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" FILES_MATCHING PATTERN "*.h")
endforeach()

install(EXPORT tessalineTargets NAMESPACE tessaline:: DESTINATION "${TESSALINE_INSTALL_CMAKEDIR}")
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/tessalineConfig.cmake.in"
  "${CMAKE_BINARY_DIR}/package/tessalineConfig.cmake"
  INSTALL_DESTINATION "${TESSALINE_INSTALL_CMAKEDIR}")
# Before 1.0 a minor release may break the ABI (the SONAME changes with it), so only the same
# minor version is compatible.
write_basic_package_version_file("${CMAKE_BINARY_DIR}/package/tessalineConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMinorVersion)
install(FILES "${CMAKE_BINARY_DIR}/package/tessalineConfig.cmake"
  "${CMAKE_BINARY_DIR}/package/tessalineConfigVersion.cmake"
  DESTINATION "${TESSALINE_INSTALL_CMAKEDIR}")

# pkg-config: the engine and the platform libraries shipped with it, whose headers a host includes.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "the SDK install needs relative CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR")
endif()
file(RELATIVE_PATH TESSALINE_PC_PREFIX_FROM_PCDIR "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" TESSALINE_PC_PREFIX_FROM_PCDIR "${TESSALINE_PC_PREFIX_FROM_PCDIR}")
set(TESSALINE_PC_LIBS "-ltessaline_engine")
foreach(lib IN LISTS TESSALINE_SDK_PLATFORM_LIBS)
  string(APPEND TESSALINE_PC_LIBS " -ltessaline_${lib}")
endforeach()
configure_file("${CMAKE_CURRENT_LIST_DIR}/tessaline.pc.in" "${CMAKE_BINARY_DIR}/package/tessaline.pc" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/package/tessaline.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
