# The documentation the Linux install tree and packages carry under
# share/doc/zmquro (the Windows zip carries it at its top instead,
# scripts/package): README, CHANGELOG, the licence and the third-party
# notices, docs/ and the example. scripts/package makes the .deb and .tar.gz
# packages from the install components (packaging/debian/control).
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
              ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        COMPONENT doc FILES_MATCHING PATTERN "*.md")
install(FILES ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt ${PROJECT_SOURCE_DIR}/examples/hello.c
              ${PROJECT_SOURCE_DIR}/examples/explain.c
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT doc)
