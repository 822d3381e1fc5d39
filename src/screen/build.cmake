# kvt-screen-demo: the library's own demo, run by the end-to-end tests in tmux. It is a test
# program, so it stays out of bin/.
add_executable(kvt-screen-demo ${CMAKE_SOURCE_DIR}/tests/e2e/screen_demo.cpp)
target_link_libraries(kvt-screen-demo PRIVATE kvt_screen kvt_warnings)
set_target_properties(kvt-screen-demo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
