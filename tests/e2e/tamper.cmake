# Tamper sweep: small edits of signed sample flights, each checked by the verifiers; no edit
# that still verifies may change what the outside IGC readers see. Three short samples; the
# larger sweep is scripts/tamper-sweep.sh without --quick.
add_executable(tamper_sweep ${CMAKE_SOURCE_DIR}/tests/sweep/tamper_sweep.cpp)
kvt_used_modules(used ${CMAKE_SOURCE_DIR}/tests/sweep/tamper_sweep.cpp)
target_link_libraries(tamper_sweep PRIVATE ${used} kvt_warnings)
kvt_private_headers(tamper_sweep ${used_files})
add_test(NAME e2e.tamper_sweep
         COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/tamper-sweep.sh --quick ${CMAKE_BINARY_DIR})
# The outside readers' test installs igc-parser into the build folder; run after it.
set_tests_properties(e2e.tamper_sweep PROPERTIES DEPENDS e2e.outside_readers TIMEOUT 900)
