# The screen library in a real terminal: kvt-screen-demo in tmux at 80 x 25.
find_program(KVT_TMUX tmux)
if(KVT_TMUX AND TARGET kvt-screen-demo)
  foreach(mode keys signals)
    add_test(NAME e2e.screen.${mode}
             COMMAND ${KVT_E2E_DIR}/screen_tmux.sh $<TARGET_FILE:kvt-screen-demo> ${mode})
    set_tests_properties(e2e.screen.${mode} PROPERTIES TIMEOUT 60)
  endforeach()
endif()
