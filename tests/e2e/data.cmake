# DATA-KVT end to end: batch downloads from kvt-recorder on pseudo-terminals.
# The cases of kvt_threaded_cases also carry the label "threads" (run by the ThreadSanitizer
# build): a whole download, the line faults, the timeouts, the interruptions and the exits
# while the serial service and the keep-alive timer run.
set(kvt_threaded_cases golden blocks fast_sender ranges bad_block faults interrupted no_recorder late_block
                       silence signals)
foreach(case help bad_switches switches golden quiet last last_of_55 logbook_60 day names types folders overwrite
             sync name_taken one_short_name endless_logbook download_folder convert blocks ranges long_10h long_20h
             fast_sender no_decrypt bad_block faults refused interrupted no_recorder textfile textfile_flight full_disk
             late_select late_sizes late_block late_decrypt silence signals help_version)
  set(labels e2e)
  if(case IN_LIST kvt_threaded_cases)
    list(APPEND labels threads)
  endif()
  add_test(NAME e2e.data.${case} COMMAND bash ${KVT_E2E_DIR}/data_batch.sh ${case})
  set_tests_properties(e2e.data.${case} PROPERTIES TIMEOUT 300 LABELS "${labels}"
    ENVIRONMENT "KVT_BIN_DIR=${KVT_BIN_DIR};KVT_E2E_DIR=${KVT_E2E_DIR}")
endforeach()
