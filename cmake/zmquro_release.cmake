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
  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  if(type STREQUAL "SHARED_LIBRARY")
    # The PE header's image version (1.0 for 1.0.x). A DLL's name stays as it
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
