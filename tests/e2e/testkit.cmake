# The three programs never carry the test kit (kvt_testkit): checked on the built binaries.
add_test(NAME e2e.testkit_apart
         COMMAND bash ${KVT_E2E_DIR}/testkit_apart.sh $<TARGET_FILE:kvt_testkit>
                 $<TARGET_FILE:CONV-KVT> $<TARGET_FILE:VALI-KVT> $<TARGET_FILE:DATA-KVT>)
