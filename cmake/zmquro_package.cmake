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

# pkg-config: relocatable, so that an install with --prefix anywhere works.
# The prefix is found from the .pc file's own directory.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  message(FATAL_ERROR "zmquro.pc needs a relative CMAKE_INSTALL_LIBDIR")
endif()
set(ZMQURO_PC_UP "..")
string(REGEX MATCHALL "[^/]+" _zmquro_libdir_parts "${CMAKE_INSTALL_LIBDIR}")
foreach(_part IN LISTS _zmquro_libdir_parts)
  string(APPEND ZMQURO_PC_UP "/..")
endforeach()
# On Linux the program that links it also gets a run path to the library's
# directory, so that it starts without LD_LIBRARY_PATH wherever the prefix
# is (a run path to /usr/lib costs nothing). Windows finds DLLs beside the
# program instead.
if(WIN32)
  set(ZMQURO_PC_RPATH "")
else()
  set(ZMQURO_PC_RPATH "-Wl,-rpath,\${libdir} ")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zmquro.pc.in ${PROJECT_BINARY_DIR}/package/zmquro.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/zmquro.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# Windows: an import library that Microsoft's linker (link.exe, lld-link)
# takes, made from the same .def the DLL is linked with. MinGW's
# libzmquro.dll.a is a GNU archive those linkers do not read.
if(WIN32)
  find_program(ZMQURO_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
  if(ZMQURO_LLVM_DLLTOOL)
    set(_zmquro_def ${PROJECT_SOURCE_DIR}/src/zmquro.def)
    set(_zmquro_lib ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/zmquro.lib)
    add_custom_command(OUTPUT ${_zmquro_lib}
        COMMAND ${ZMQURO_LLVM_DLLTOOL} -m i386:x86-64 -d ${_zmquro_def} -l ${_zmquro_lib}
        DEPENDS ${_zmquro_def}
        COMMENT "Import library for Microsoft's linker: zmquro.lib")
    add_custom_target(zmquro_msvc_import_library ALL DEPENDS ${_zmquro_lib})
    install(FILES ${_zmquro_def} ${_zmquro_lib} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  else()
    message(STATUS "llvm-dlltool not found: no zmquro.lib for Microsoft's linker")
  endif()
endif()
