# The link benchmark host (bench/link/run.sh drives it against kvt-recorder). It is not
# shipped, so it builds beside bin/ rather than into it.
add_executable(kvt-link-bench ${CMAKE_SOURCE_DIR}/bench/link/link_bench.cpp)
target_link_libraries(kvt-link-bench PRIVATE kvt_data kvt_serial kvt_common kvt_warnings)
kvt_private_headers(kvt-link-bench ${CMAKE_SOURCE_DIR}/bench/link/link_bench.cpp)
set_target_properties(kvt-link-bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
