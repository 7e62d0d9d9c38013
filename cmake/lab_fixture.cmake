# The quro-lab test fixture: one control-mode lab for the whole ctest run,
# started before and stopped after every test that needs it, in the Linux
# build and in the MinGW build (whose Wine tests reach the Linux lab on
# loopback).

# The control port: fixed per build directory (a hash of its path into
# 20000-29999), so that builds of several people on one machine do not meet.
string(SHA1 _zmquro_dir_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_zmquro_dir_hash}" 0 6 _zmquro_dir_hash)
math(EXPR _zmquro_lab_port "20000 + (0x${_zmquro_dir_hash} % 10000)")
set(ZMQURO_LAB_CONTROL_PORT ${_zmquro_lab_port} CACHE STRING
    "Loopback port of the quro-lab control server that the tests use")

# The MinGW configure cannot build Linux code, so that build runs a quro-lab
# built by a Linux build (scripts/test builds Linux first).
if(WIN32)
  set(ZMQURO_LAB_EXECUTABLE "${PROJECT_SOURCE_DIR}/build/linux/bin/quro-lab" CACHE FILEPATH
      "Linux quro-lab binary that the Windows tests talk to")
  if(NOT EXISTS "${ZMQURO_LAB_EXECUTABLE}")
    message(WARNING "quro-lab not found at ${ZMQURO_LAB_EXECUTABLE}: build the Linux preset "
                    "first or set ZMQURO_LAB_EXECUTABLE; the lab tests will fail to start it")
  endif()
  set(_zmquro_lab_exe "${ZMQURO_LAB_EXECUTABLE}")
else()
  set(_zmquro_lab_exe "$<TARGET_FILE:quro-lab>")
endif()

set(_zmquro_lab_pid ${CMAKE_BINARY_DIR}/quro-lab-control.pid)
set(_zmquro_lab_log ${CMAKE_BINARY_DIR}/quro-lab-control.log)
add_test(NAME lab_start
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/lab-daemon start ${_zmquro_lab_pid}
                 ${ZMQURO_LAB_CONTROL_PORT} ${_zmquro_lab_exe} ${_zmquro_lab_log})
set_tests_properties(lab_start PROPERTIES FIXTURES_SETUP lab TIMEOUT 30)
add_test(NAME lab_stop
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/lab-daemon stop ${_zmquro_lab_pid}
                 ${ZMQURO_LAB_CONTROL_PORT} ${_zmquro_lab_exe} ${_zmquro_lab_log})
set_tests_properties(lab_stop PROPERTIES FIXTURES_CLEANUP lab TIMEOUT 30)

include(${CMAKE_CURRENT_LIST_DIR}/fixture_tests.cmake)

# Registers the GoogleTest cases of `target` so that they run with the lab
# up and find it through QURO_LAB_CONTROL.
function(zmquro_add_lab_tests target)
  zmquro_add_fixture_tests(${target} lab "QURO_LAB_CONTROL=127.0.0.1:${ZMQURO_LAB_CONTROL_PORT}")
endfunction()
