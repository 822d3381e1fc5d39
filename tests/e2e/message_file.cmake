# The message text file argument of CONV-KVT, VALI-KVT and DATA-KVT when it is no regular file.
add_test(NAME e2e.message_file COMMAND bash ${KVT_E2E_DIR}/message_file.sh ${KVT_BIN_DIR})
set_tests_properties(e2e.message_file PROPERTIES LABELS e2e TIMEOUT 300)
