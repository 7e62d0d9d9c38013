# What the shipped binaries carry beyond their code: the version resource on
# Windows (from the one project version) and lean linking. Included by the
# top-level CMakeLists.txt before the targets are defined.

# Unused functions and data are dropped from the shipped binaries: every
# function and object gets a section of its own, and the linker keeps only
# what the exports and entry points reach (static libgcrypt and the C++
# runtime included, as far as their own sections allow). Sanitizer and fuzz
# builds keep their instrumented code whole.
if(NOT ZMQURO_SANITIZE AND NOT ZMQURO_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffunction-sections -fdata-sections)
  set(ZMQURO_LEAN_LINK ON)
else()
  set(ZMQURO_LEAN_LINK OFF)
endif()

# Hardening, the distribution's set, in every build but the sanitizer and
# fuzz ones: the library parses hostile network input inside someone else's
# process. Stack protector on every function with an array or an address
# taken; on Linux also checked string and memory calls where the size is
# known (_FORTIFY_SOURCE needs the optimizer, so not in Debug), a read-only
# relocation table bound at start-up (full RELRO) and position-independent
# executables. Windows keeps the linker's ASLR, DEP and high-entropy
# addresses; libssp, which the stack protector needs there, is linked
# statically like the rest of the runtime.
if(NOT ZMQURO_SANITIZE AND NOT ZMQURO_FUZZ)
  add_compile_options(-fstack-protector-strong)
  # The driver then links the protector's runtime (MinGW: libssp).
  add_link_options(-fstack-protector-strong)
  if(NOT WIN32)
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    add_link_options(-Wl,-z,relro,-z,now)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES C CXX)
  endif()
endif()

# Release builds of the packages (scripts/package) give the same bytes from
# any directory: the source and build directories are mapped away in debug
# information and __FILE__, and generated files (the man pages) carry the
# time of the commit, ZMQURO_SOURCE_DATE_EPOCH, instead of the build's.
option(ZMQURO_REPRODUCIBLE "map build paths away for byte-identical release builds" OFF)
set(ZMQURO_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}" CACHE STRING
    "Time stamp (seconds since 1970) that generated files carry; empty: now")
if(ZMQURO_REPRODUCIBLE)
  # The build tree's binaries carry their installed run path from the
  # start: a build run path of the build directory would change the size
  # of the dynamic string table, and with it the layout, with the path.
  set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                      -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
endif()
# Windows: a PDB beside each shipped binary (public symbols and sections, for
# Visual Studio and WinDbg), named by the binary's CodeView record.
option(ZMQURO_PDB "write a PDB file beside each shipped Windows binary" OFF)

# zmquro_shipped(TARGET DESCRIPTION): marks a target that goes into the
# packages. It is linked lean, and on Windows it gets a version resource
# (FileVersion, ProductVersion, ProductName, FileDescription, InternalName,
# OriginalFilename). Call it after the target's PREFIX and OUTPUT_NAME are
# set, since OriginalFilename is its file name.
#
# Static libgcrypt is linked in whole all the same: its cipher, digest and
# public-key tables refer to every algorithm it has, so no section of it is
# unreachable and the linker can drop almost nothing of it (about 9 KB of
# the codec DLL's 1.5 MB).
function(zmquro_shipped target description)
  if(ZMQURO_LEAN_LINK)
    target_link_options(${target} PRIVATE -Wl,--gc-sections)
  endif()
  if(NOT WIN32)
    return()
  endif()
  # No link time in the PE header: the same sources link to the same bytes.
  target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
  if(ZMQURO_PDB)
    target_link_options(${target} PRIVATE
        "-Wl,--pdb=$<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.pdb")
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  if(type STREQUAL "SHARED_LIBRARY")
    # The PE header's image version (1.1 for 1.1.x). A DLL's name stays as it
    # is; an executable's would get the version appended, so it has none.
    set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION})
    get_target_property(prefix ${target} PREFIX)
    if(prefix MATCHES "-NOTFOUND$")
      set(prefix ${CMAKE_SHARED_LIBRARY_PREFIX})
    endif()
    set(ZMQURO_RC_FILE ${prefix}${name}${CMAKE_SHARED_LIBRARY_SUFFIX})
    set(ZMQURO_RC_FILETYPE VFT_DLL)
  else()
    set(ZMQURO_RC_FILE ${name}${CMAKE_EXECUTABLE_SUFFIX})
    set(ZMQURO_RC_FILETYPE VFT_APP)
  endif()
  set(ZMQURO_RC_NAME ${name})
  set(ZMQURO_RC_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
