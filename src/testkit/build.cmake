# The signing module carries the test set's private keys, so that the tools sign without the
# source tree. They live in the test kit, which the three programs never link.
set(kvt_testkit_gen_dir ${CMAKE_BINARY_DIR}/generated/testkit)
file(MAKE_DIRECTORY ${kvt_testkit_gen_dir})
set(kvt_private_keys_source ${kvt_testkit_gen_dir}/test_private_keys_data.cpp)
add_custom_command(
  OUTPUT ${kvt_private_keys_source}
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/keys/test/private-keys.txt
          -DOUT=${kvt_private_keys_source} -P ${CMAKE_SOURCE_DIR}/src/testkit/embed_private_keys.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/keys/test/private-keys.txt
          ${CMAKE_SOURCE_DIR}/src/testkit/embed_private_keys.cmake
  COMMENT "Embedding the test key set's private keys")
target_sources(kvt_testkit PRIVATE ${kvt_private_keys_source})
