# VALI-KVT end to end over signed sample flights (kvt-flightgen + kvt-keys sign).
foreach(case good bad letters textfile dbg dbg_flight igc arguments names server help require_rsa
             large folder json trailing unopened notes cli)
  add_test(NAME e2e.vali.${case}
           COMMAND bash ${KVT_E2E_DIR}/vali_e2e.sh ${KVT_BIN_DIR} ${case})
endforeach()
# The large file is sparse: 5 GiB that take a few kilobytes on disk.
set_tests_properties(e2e.vali.large PROPERTIES TIMEOUT 600)
# Skipped (77) as root where no setpriv can drop the right to read every file.
set_tests_properties(e2e.vali.unopened PROPERTIES SKIP_RETURN_CODE 77)
