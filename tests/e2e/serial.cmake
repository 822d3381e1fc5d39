# kvt-recorder as a program: its help, and the exit status and message of bad command lines.
# (Serving a host over a pseudo-terminal is covered by tests/unit/recorder_test.cpp.)
add_test(NAME e2e.recorder.help COMMAND ${KVT_BIN_DIR}/kvt-recorder --help)
set_tests_properties(e2e.recorder.help PROPERTIES
  PASS_REGULAR_EXPRESSION "^Usage: kvt-recorder \\[switches\\] \\[FLIGHT-FILE...\\]")

# An unknown fault kind: exit status 2 and a message naming it (a crash fails the test).
add_test(NAME e2e.recorder.bad_switch
  COMMAND bash ${KVT_E2E_DIR}/recorder_refuses.sh ${KVT_BIN_DIR}/kvt-recorder bad_switch)

# A file that is no flight: a message naming it, exit status 1, no device printed.
add_test(NAME e2e.recorder.not_a_flight
  COMMAND bash ${KVT_E2E_DIR}/recorder_refuses.sh ${KVT_BIN_DIR}/kvt-recorder not_a_flight
          ${KVT_E2E_DIR}/serial.cmake)
