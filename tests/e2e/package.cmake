# Installation and packaging: the install into a temporary prefix, the manual pages, the
# Debian package, a build without the test stack, the Makefile's package installs, and
# the bash completion.
foreach(case install man deb no_testing own_keys make_plain completion)
  add_test(NAME e2e.package.${case}
           COMMAND bash ${KVT_E2E_DIR}/package_test.sh ${case} ${CMAKE_BINARY_DIR}
                   ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION})
  set_tests_properties(e2e.package.${case} PROPERTIES TIMEOUT 600 LABELS "e2e;package"
                       ENVIRONMENT KVT_HARDENED=${KVT_HARDENED})
endforeach()
