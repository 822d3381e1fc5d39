# CONV-KVT end to end, and the IGC files it writes read by outside IGC readers.
add_test(NAME e2e.conv
         COMMAND ${KVT_E2E_DIR}/conv_test.sh ${KVT_BIN_DIR} ${CMAKE_SOURCE_DIR}/tests/fixtures/conv)
