# The Windows programs (make windows) under Wine, compared with the Linux programs. Registered
# when KVT_WINDOWS_BIN names the Windows build's bin folder (the Makefile's test target does).
set(KVT_WINDOWS_BIN "" CACHE PATH "bin folder of the Windows build, for the Wine tests")
if(KVT_WINDOWS_BIN)
  set(kvt_wine_env "WINE_PREFIX_DIR=${CMAKE_BINARY_DIR}/wine-prefix")
  foreach(table vali conv)
    add_test(NAME e2e.windows.${table}
             COMMAND bash ${KVT_E2E_DIR}/windows_compare.sh ${KVT_BIN_DIR} ${KVT_WINDOWS_BIN} ${table})
    set_tests_properties(e2e.windows.${table} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600
      ENVIRONMENT "${kvt_wine_env}")
  endforeach()
  add_test(NAME e2e.windows.data
           COMMAND bash ${KVT_E2E_DIR}/windows_data.sh ${KVT_BIN_DIR} ${KVT_WINDOWS_BIN})
  # One Wine COM5 link in the shared prefix: the download tests run one at a time.
  set_tests_properties(e2e.windows.data PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600
    ENVIRONMENT "${kvt_wine_env}" RESOURCE_LOCK wine_com5)
  # The platform files of the Windows build: unit tests (serial driver on a Wine COM port,
  # console terminal on Wine's console, big numbers) and the screen library's demo in tmux.
  get_filename_component(kvt_windows_tests ${KVT_WINDOWS_BIN}/../tests ABSOLUTE)
  add_test(NAME e2e.windows.units
           COMMAND bash ${KVT_E2E_DIR}/windows_units.sh ${kvt_windows_tests}/kvt-windows-tests.exe)
  add_test(NAME e2e.windows.screen
           COMMAND bash ${KVT_E2E_DIR}/windows_screen.sh ${kvt_windows_tests}/kvt-screen-demo.exe)
  set_tests_properties(e2e.windows.units e2e.windows.screen PROPERTIES SKIP_RETURN_CODE 77
    TIMEOUT 600 ENVIRONMENT "${kvt_wine_env}")
endif()
