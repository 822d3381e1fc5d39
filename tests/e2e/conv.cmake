# CONV-KVT end to end, and the IGC files it writes read by outside IGC readers.
add_test(NAME e2e.conv
         COMMAND ${KVT_E2E_DIR}/conv_test.sh ${KVT_BIN_DIR} ${CMAKE_SOURCE_DIR}/tests/fixtures/conv)
# Other makers' IGC files (outside the repository; skipped without them) named as flights.
add_test(NAME e2e.conv.corpus
         COMMAND sh ${KVT_E2E_DIR}/with_corpus.sh ${KVT_IGC_CORPUS}
                 bash ${KVT_E2E_DIR}/conv_corpus.sh ${KVT_BIN_DIR}/CONV-KVT)
set_tests_properties(e2e.conv.corpus PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME e2e.outside_readers
         COMMAND ${KVT_E2E_DIR}/outside_readers.sh ${KVT_BIN_DIR} ${KVT_E2E_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(e2e.outside_readers PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
