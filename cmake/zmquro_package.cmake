# Installation of the public headers and the package files, included by
# src/CMakeLists.txt once the library targets exist. The targets themselves
# are installed next to their definitions (src/, codec/, explain/, tools/).
#
# Every install() names its component, which scripts/package maps to the
# Debian packages (packaging/debian/control): runtime (the shared
# libraries), dev (headers, the .so link, import libraries, package files),
# tools (quro-query, quro-lab, their man pages), doc (README, CHANGELOG,
# docs, the example, the licence and notices).
#
#   include/zmquro.h, include/zmquro_errors.h
#   lib/cmake/zmquro/      zmquroConfig.cmake, ...Version.cmake, ...Targets.cmake
#   lib/pkgconfig/zmquro.pc
#   lib/zmquro.def, lib/zmquro.lib   (Windows: for Microsoft's linker)
#
# and the functions that give another shipped library the same:
# zmquro_pkg_config (lib/pkgconfig/NAME.pc) and zmquro_msvc_import_library
# (lib/NAME.def, lib/NAME.lib), called where the library is defined (the
# explanation library's lib/pkgconfig/zmquro_explain.pc,
# lib/zmquro_explain.def and lib/zmquro_explain.lib).
#
# The build tree carries the same CMake package (zmquro_DIR=<build dir>).
include(CMakePackageConfigHelpers)

# zmquro.h carries the release's numbers as macros for the programs that
# include it: they must be the project's version.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/zmquro.h _zmquro_version_lines
     REGEX "^#define ZMQURO_VERSION_(MAJOR|MINOR|PATCH|STRING) ")
set(_zmquro_header_version "")
foreach(_part MAJOR MINOR PATCH STRING)
  set(_value "")
  foreach(_line IN LISTS _zmquro_version_lines)
    if(_line MATCHES "^#define ZMQURO_VERSION_${_part} \"?([0-9.]+)\"?$")
      set(_value ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(APPEND _zmquro_header_version "${_value}")
endforeach()
set(_zmquro_want_version ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
                         ${PROJECT_VERSION})
if(NOT _zmquro_header_version STREQUAL _zmquro_want_version)
  message(FATAL_ERROR "include/zmquro.h: ZMQURO_VERSION_MAJOR, _MINOR, _PATCH, _STRING say "
                      "'${_zmquro_header_version}', the project's version is '${_zmquro_want_version}'")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/zmquro.h)

install(FILES ${PROJECT_SOURCE_DIR}/include/zmquro.h ${PROJECT_SOURCE_DIR}/include/zmquro_errors.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

set(ZMQURO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zmquro)
install(EXPORT zmquroTargets NAMESPACE zmquro:: DESTINATION ${ZMQURO_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zmquroConfig.cmake.in
    ${PROJECT_BINARY_DIR}/package/zmquroConfig.cmake
    INSTALL_DESTINATION ${ZMQURO_CMAKE_DIR})
# Any later release of the same major version is a drop-in replacement:
# the major version is the ABI version (docs/abi.md).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zmquroConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/zmquroConfig.cmake
              ${PROJECT_BINARY_DIR}/zmquroConfigVersion.cmake
        DESTINATION ${ZMQURO_CMAKE_DIR} COMPONENT dev)

# The same package straight from the build tree.
export(EXPORT zmquroTargets NAMESPACE zmquro:: FILE ${PROJECT_BINARY_DIR}/zmquroTargets.cmake)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zmquroConfig.cmake.in
    ${PROJECT_BINARY_DIR}/zmquroConfig.cmake
    INSTALL_DESTINATION . INSTALL_PREFIX ${PROJECT_BINARY_DIR})

# zmquro_pkg_config(NAME): cmake/NAME.pc.in, installed as
# lib/pkgconfig/NAME.pc (dev). Relocatable, so that an install with --prefix
# anywhere works: the prefix is found from the .pc file's own directory
# (@ZMQURO_PC_UP@). On Linux the program that links it also gets a run path
# to the library's directory (@ZMQURO_PC_RPATH@), so that it starts without
# LD_LIBRARY_PATH wherever the prefix is (a run path to /usr/lib costs
# nothing). Windows finds DLLs beside the program instead. Computed here,
# since the function is also called from other directories.
function(zmquro_pkg_config name)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    message(FATAL_ERROR "${name}.pc needs a relative CMAKE_INSTALL_LIBDIR")
  endif()
  set(ZMQURO_PC_UP "..")
  string(REGEX MATCHALL "[^/]+" libdir_parts "${CMAKE_INSTALL_LIBDIR}")
  foreach(part IN LISTS libdir_parts)
    string(APPEND ZMQURO_PC_UP "/..")
  endforeach()
  if(WIN32)
    set(ZMQURO_PC_RPATH "")
  else()
    set(ZMQURO_PC_RPATH "-Wl,-rpath,\${libdir} ")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${name}.pc.in ${PROJECT_BINARY_DIR}/package/${name}.pc
                 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/${name}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endfunction()
zmquro_pkg_config(zmquro)

# zmquro_msvc_import_library(TARGET [DEF FILE]): on Windows, TARGET.lib, an
# import library that Microsoft's linker (link.exe, lld-link) takes, made
# after each link of the DLL from the .def that names its exports: FILE,
# which the DLL is linked with, or else the one the linker writes of what
# the DLL exports. Both are installed in lib/ (dev). MinGW's lib*.dll.a is
# a GNU archive those linkers do not read.
if(WIN32)
  find_program(ZMQURO_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
  if(NOT ZMQURO_LLVM_DLLTOOL)
    message(STATUS "llvm-dlltool not found: no import libraries for Microsoft's linker")
  endif()
endif()
function(zmquro_msvc_import_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DEF" "")
  if(NOT WIN32 OR NOT ZMQURO_LLVM_DLLTOOL)
    return()
  endif()
  set(lib ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/${target}.lib)
  if(arg_DEF)
    set(def ${arg_DEF})
  else()
    set(def ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/${target}.def)
    target_link_options(${target} PRIVATE -Wl,--output-def,${def})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${ZMQURO_LLVM_DLLTOOL} -m i386:x86-64 -D $<TARGET_FILE_NAME:${target}> -d ${def}
              -l ${lib}
      BYPRODUCTS ${lib}
      COMMENT "Import library for Microsoft's linker: ${target}.lib")
  install(FILES ${def} ${lib} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
endfunction()
zmquro_msvc_import_library(zmquro DEF ${PROJECT_SOURCE_DIR}/src/zmquro.def)
