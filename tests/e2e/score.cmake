# kvt-score end to end: its lines, its JSON, its verdicts on files that are not flights; and
# its scores against the open contest scorer's table (npm install; skipped without it).
add_test(NAME e2e.score COMMAND bash ${KVT_E2E_DIR}/score_cli.sh ${KVT_BIN_DIR})
add_test(NAME e2e.score.agreement
         COMMAND bash ${KVT_E2E_DIR}/score_agreement.sh ${KVT_BIN_DIR} ${CMAKE_SOURCE_DIR}/tests/score
                 ${CMAKE_BINARY_DIR} ${KVT_IGC_CORPUS})
set_tests_properties(e2e.score.agreement PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
