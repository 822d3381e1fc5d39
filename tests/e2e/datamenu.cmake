# DATA-KVT's logbook window and interactive download, in tmux at 80x25 (and 80x24) against
# kvt-recorder.
find_program(KVT_TMUX tmux)
if(KVT_TMUX AND TARGET DATA-KVT AND TARGET kvt-recorder)
  foreach(case window3 window30 window60 one_short_name f2_current f2_marked esc_between overwrite interrupted
               file_errors too_small_blocks faults fast_sender wrap retry look25 look24 no_terminal)
    add_test(NAME e2e.datamenu.${case}
             COMMAND bash ${KVT_E2E_DIR}/datamenu.sh ${KVT_BIN_DIR} ${case})
    set_tests_properties(e2e.datamenu.${case} PROPERTIES TIMEOUT 300 LABELS "e2e;tmux")
  endforeach()
endif()
