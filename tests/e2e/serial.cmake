# kvt-recorder as a program: its help, and the exit status and message of bad command lines.
# (Serving a host over a pseudo-terminal is covered by tests/unit/recorder_test.cpp.)
add_test(NAME e2e.recorder.help COMMAND ${KVT_BIN_DIR}/kvt-recorder --help)
set_tests_properties(e2e.recorder.help PROPERTIES
  PASS_REGULAR_EXPRESSION "^Usage: kvt-recorder \\[switches\\] \\[FLIGHT-FILE...\\]")

add_test(NAME e2e.recorder.bad_switch COMMAND ${KVT_BIN_DIR}/kvt-recorder --fault E6:melt)
set_tests_properties(e2e.recorder.bad_switch PROPERTIES WILL_FAIL TRUE)

# A file that is no flight: a message naming it, exit status 1, no device printed.
add_test(NAME e2e.recorder.not_a_flight
  COMMAND ${KVT_E2E_DIR}/recorder_refuses.sh ${KVT_BIN_DIR}/kvt-recorder ${KVT_E2E_DIR}/serial.cmake)
