# IGC file verifier end to end: VALI-KVT over the real IGC files of other makers' recorders,
# rewritten to the KVT code. (The signed round trips through CONV-KVT and VALI-KVT run in
# verify_igc_test, which writes the signed flights itself.)
# The files lie outside the repository (KVT_IGC_CORPUS); the test skips without them.
add_test(NAME e2e.verify_igc.corpus
         COMMAND sh ${KVT_E2E_DIR}/with_corpus.sh ${KVT_IGC_CORPUS}
                 sh ${KVT_E2E_DIR}/verify_igc_corpus.sh ${KVT_BIN_DIR}/VALI-KVT)
set_tests_properties(e2e.verify_igc.corpus PROPERTIES SKIP_RETURN_CODE 77)
# The same files as they are: each is named another maker's IGC file, with its maker's code.
add_test(NAME e2e.vali.foreign_corpus
         COMMAND sh ${KVT_E2E_DIR}/with_corpus.sh ${KVT_IGC_CORPUS}
                 sh ${KVT_E2E_DIR}/vali_foreign_corpus.sh ${KVT_BIN_DIR}/VALI-KVT)
set_tests_properties(e2e.vali.foreign_corpus PROPERTIES SKIP_RETURN_CODE 77)
