# DATA-KVT end to end: batch downloads from kvt-recorder on pseudo-terminals.
foreach(case help switches golden quiet last last_of_55 day names types folders overwrite convert blocks too_long
             no_decrypt bad_block faults refused interrupted no_recorder textfile textfile_flight full_disk
             late_select late_sizes late_block late_decrypt silence signals help_version)
  add_test(NAME e2e.data.${case} COMMAND bash ${KVT_E2E_DIR}/data_batch.sh ${case})
  set_tests_properties(e2e.data.${case} PROPERTIES TIMEOUT 300 LABELS "e2e;threads"
    ENVIRONMENT "KVT_BIN_DIR=${KVT_BIN_DIR};KVT_E2E_DIR=${KVT_E2E_DIR}")
endforeach()
