# The Linux packages, made by `cpack` in a build directory (scripts/package
# does it in a release build without tests):
#
#   zmquro_<version>_amd64.deb             installs below /usr
#   zmquro-<version>-linux-x86_64.tar.gz   the same tree, relocatable
#
# Both hold what `cmake --install` installs: libzmquro.so.<version> with its
# SONAME link libzmquro.so.<major> and the development link libzmquro.so,
# the encoding library MORVEncode64.so beside it, the headers, the
# pkg-config and CMake package files, quro-query, quro-lab with the shipped
# scenario share/zmquro/default.json, and the documentation with the example
# under share/doc/zmquro. Binaries are stripped.

# The documentation (the Windows zip carries it at its top instead).
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md")
install(FILES ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt ${PROJECT_SOURCE_DIR}/examples/hello.c
              ${PROJECT_SOURCE_DIR}/examples/explain.c
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_NAME zmquro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "zmquro")
set(CPACK_PACKAGE_CONTACT "zmquro developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "client library that tells a trading terminal which gateways to use")
set(CPACK_PACKAGE_DESCRIPTION
    "zmquro times connections to a terminal's portals, resolves a customer's\n\
trading-centre code and returns the gateways the fastest portal names for\n\
it, ordered by the portal's load strategy, directly or through a SOCKS4,\n\
SOCKS5 or HTTP CONNECT proxy. Five C functions and four fixed-layout\n\
records (zmquro.h); quro-query asks from the shell, quro-lab serves\n\
portals and gateways on loopback to try it against.")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_FILE_NAME zmquro-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# Dependencies (libc, libstdc++, libgcrypt) as dpkg-shlibdeps finds them;
# MORVEncode64.so is in the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
