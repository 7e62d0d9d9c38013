# The real-proxy test fixture: dante, microsocks, tinyproxy and squid on
# loopback for the whole ctest run (scripts/proxy-servers), started before
# and stopped after every test that needs them, in the Linux build and in
# the MinGW build (whose Wine tests reach the Linux proxies on loopback).

# Four consecutive ports, fixed per build directory (a hash of its path into
# 12000-19999, below the ephemeral range), so that several builds on one
# machine do not meet.
string(SHA1 _zmquro_proxy_hash "${CMAKE_BINARY_DIR}/proxies")
string(SUBSTRING "${_zmquro_proxy_hash}" 0 6 _zmquro_proxy_hash)
math(EXPR _zmquro_proxy_base "12000 + (0x${_zmquro_proxy_hash} % 2000) * 4")
set(ZMQURO_PROXY_BASE_PORT ${_zmquro_proxy_base} CACHE STRING
    "First of the four loopback ports of the test proxies (dante, microsocks, tinyproxy, squid)")
set(ZMQURO_PROXY_USER "quro" CACHE STRING "User name the test proxies accept")
set(ZMQURO_PROXY_PASSWORD "Pr0xy-pass" CACHE STRING
    "Password the test proxies accept (no comma, no semicolon)")

set(_zmquro_proxy_state ${CMAKE_BINARY_DIR}/proxy-servers.state)
foreach(_step start stop)
  add_test(NAME proxies_${_step}
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/proxy-servers ${_step} ${_zmquro_proxy_state}
                   ${ZMQURO_PROXY_BASE_PORT} ${ZMQURO_PROXY_USER} ${ZMQURO_PROXY_PASSWORD})
endforeach()
set_tests_properties(proxies_start PROPERTIES FIXTURES_SETUP proxies TIMEOUT 60 LABELS proxies)
set_tests_properties(proxies_stop PROPERTIES FIXTURES_CLEANUP proxies TIMEOUT 60 LABELS proxies)

include(${CMAKE_CURRENT_LIST_DIR}/fixture_tests.cmake)

# Registers the GoogleTest cases of `target` so that they run with the
# proxies up and find them through QURO_PROXIES ("dante=PORT,...,
# auth=USER:PASSWORD"). All of them carry the label "proxies" (ctest -L
# proxies).
function(zmquro_add_proxy_tests target)
  math(EXPR p1 "${ZMQURO_PROXY_BASE_PORT} + 1")
  math(EXPR p2 "${ZMQURO_PROXY_BASE_PORT} + 2")
  math(EXPR p3 "${ZMQURO_PROXY_BASE_PORT} + 3")
  set(env "QURO_PROXIES=dante=${ZMQURO_PROXY_BASE_PORT},microsocks=${p1},tinyproxy=${p2},squid=${p3},auth=${ZMQURO_PROXY_USER}:${ZMQURO_PROXY_PASSWORD}")
  zmquro_add_fixture_tests(${target} proxies "${env}" LABEL proxies)
endfunction()
