# Header-only libraries from the host's /usr/include (Debian's
# nlohmann-json3-dev, libcli11-dev) for code that builds with either
# toolchain. The MinGW toolchain never searches that directory, and must not
# see the rest of it: the cross build gets just the named directories,
# through symbolic links in the build tree. The host build finds them where
# they are.
#   zmquro_host_headers(TARGET PUBLIC|PRIVATE DIR...)   e.g. DIR nlohmann, CLI
function(zmquro_host_headers target scope)
  set(dir ${CMAKE_BINARY_DIR}/host-include)
  foreach(sub IN LISTS ARGN)
    if(CMAKE_CROSSCOMPILING)
      find_path(ZMQURO_HOST_${sub}_DIR ${sub}
                PATHS /usr/include /usr/local/include
                NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
      if(NOT EXISTS ${dir}/${sub})
        file(MAKE_DIRECTORY ${dir})
        file(CREATE_LINK ${ZMQURO_HOST_${sub}_DIR}/${sub} ${dir}/${sub} SYMBOLIC)
      endif()
    else()
      find_path(ZMQURO_HOST_${sub}_DIR ${sub} REQUIRED)
    endif()
  endforeach()
  if(CMAKE_CROSSCOMPILING)
    target_include_directories(${target} SYSTEM ${scope} ${dir})
  endif()
endfunction()
