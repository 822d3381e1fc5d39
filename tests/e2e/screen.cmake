# kvt-screen-demo: the library's own demo, run by the end-to-end tests in tmux. It is a test
# program, so it stays out of bin/.
add_executable(kvt-screen-demo ${CMAKE_SOURCE_DIR}/tests/e2e/screen_demo.cpp)
target_link_libraries(kvt-screen-demo PRIVATE kvt_screen kvt_warnings)
set_target_properties(kvt-screen-demo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

# The screen library in a real terminal: kvt-screen-demo in tmux at 80 x 25.
find_program(KVT_TMUX tmux)
if(KVT_TMUX AND TARGET kvt-screen-demo)
  foreach(mode keys signals)
    add_test(NAME e2e.screen.${mode}
             COMMAND ${KVT_E2E_DIR}/screen_tmux.sh $<TARGET_FILE:kvt-screen-demo> ${mode})
    set_tests_properties(e2e.screen.${mode} PROPERTIES TIMEOUT 60)
  endforeach()
endif()
