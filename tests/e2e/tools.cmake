# The programs' and tools' command lines: --help, --version, kvt-keys and its signing traps.
add_test(NAME e2e.cli COMMAND bash ${KVT_E2E_DIR}/tools_cli.sh ${KVT_BIN_DIR})
