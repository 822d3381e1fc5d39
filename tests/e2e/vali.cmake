# VALI-KVT end to end over signed sample flights (kvt-flightgen + kvt-keys sign).
foreach(case good bad letters textfile dbg igc arguments names server help)
  add_test(NAME e2e.vali.${case}
           COMMAND bash ${KVT_E2E_DIR}/vali_e2e.sh ${KVT_BIN_DIR} ${case})
endforeach()
