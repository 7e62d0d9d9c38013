# Man pages of the tools, made by help2man from the built program's --help
# and --version (Linux builds; a cross build cannot run its programs), and
# installed compressed as share/man/man1/NAME.1.gz with the tools. The
# page's date is ZMQURO_SOURCE_DATE_EPOCH when set, so that a release build
# gives the same page from any directory at any time.
#   zmquro_man_page(TARGET "one-line description")
find_program(ZMQURO_HELP2MAN help2man)
find_program(ZMQURO_GZIP gzip)

function(zmquro_man_page target description)
  if(CMAKE_CROSSCOMPILING OR WIN32)
    return()
  endif()
  if(NOT ZMQURO_HELP2MAN OR NOT ZMQURO_GZIP)
    message(WARNING "help2man or gzip not found: no man page for ${target} (scripts/setup)")
    return()
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${target}.1)
  set(env)
  if(ZMQURO_SOURCE_DATE_EPOCH)
    set(env SOURCE_DATE_EPOCH=${ZMQURO_SOURCE_DATE_EPOCH})
  endif()
  add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env ${env} ${ZMQURO_HELP2MAN} --no-info --section=1
              --name=${description} --output=${page} $<TARGET_FILE:${target}>
      COMMAND ${ZMQURO_GZIP} -9 -n -f ${page}
      DEPENDS ${target}
      COMMENT "Man page ${target}.1 (help2man)"
      VERBATIM)
  add_custom_target(${target}_man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endfunction()
