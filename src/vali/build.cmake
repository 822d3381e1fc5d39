# VALI-KVT carries the public keys of the key set in KVT_KEY_DIR; the sources holding them are
# generated at build time from the set's binary files.
set(kvt_key_gen_dir ${CMAKE_BINARY_DIR}/generated/vali)
set(kvt_key_files ${KVT_KEY_DIR}/pubring0.bin ${KVT_KEY_DIR}/pubring1.bin
                  ${KVT_KEY_DIR}/pubring2.bin ${KVT_KEY_DIR}/builtin.bin)
set(kvt_key_sources ${kvt_key_gen_dir}/pubring0_data.cpp ${kvt_key_gen_dir}/pubring1_data.cpp
                    ${kvt_key_gen_dir}/pubring2_data.cpp ${kvt_key_gen_dir}/builtin_key_data.cpp)
# A set that shares any public file with the published test set gets the test-key notice in
# the banner (kvt_key_is_test): anyone can sign with the private keys of that file.
set(kvt_key_is_test OFF)
set(kvt_key_is_test_set ON)
foreach(kvt_key_file pubring0.bin pubring1.bin pubring2.bin builtin.bin)
  if(NOT EXISTS ${KVT_KEY_DIR}/${kvt_key_file})
    message(FATAL_ERROR "KVT_KEY_DIR ${KVT_KEY_DIR} holds no ${kvt_key_file}: it names a "
                        "folder as `kvt-keys DIR` writes it")
  endif()
  file(SHA256 ${KVT_KEY_DIR}/${kvt_key_file} kvt_key_hash)
  file(SHA256 ${CMAKE_SOURCE_DIR}/keys/test/${kvt_key_file} kvt_test_key_hash)
  if(kvt_key_hash STREQUAL kvt_test_key_hash)
    set(kvt_key_is_test ON)
  else()
    set(kvt_key_is_test_set OFF)
  endif()
endforeach()
# The tests sign with the test set and expect the validator to carry it.
if(NOT kvt_key_is_test_set AND BUILD_TESTING)
  message(FATAL_ERROR "KVT_KEY_DIR ${KVT_KEY_DIR} is not the published test set, which the "
                      "tests need: build a validator with a key set of its own in a build "
                      "folder of its own, with -DBUILD_TESTING=OFF")
endif()
file(MAKE_DIRECTORY ${kvt_key_gen_dir})
add_custom_command(
  OUTPUT ${kvt_key_sources}
  COMMAND ${CMAKE_COMMAND} -DKEY_DIR=${KVT_KEY_DIR} -DOUT_DIR=${kvt_key_gen_dir}
          -DTEST_KEYS=${kvt_key_is_test} -P ${CMAKE_SOURCE_DIR}/src/vali/embed_keys.cmake
  DEPENDS ${kvt_key_files} ${CMAKE_SOURCE_DIR}/src/vali/embed_keys.cmake
  COMMENT "Embedding the key set of ${KVT_KEY_DIR}")
target_sources(kvt_vali PRIVATE ${kvt_key_sources})


# A check of a few files is over in milliseconds, of which loading the shared C++ runtime and
# resolving its symbols took a millisecond: VALI-KVT carries the runtime inside instead. The
# C library and GMP stay shared, so the package's dependencies still come from them. Sanitizer
# and fuzzer builds keep the shared runtime, which their own runtimes expect to intercept.
if(NOT WIN32 AND NOT KVT_SANITIZE AND NOT KVT_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_link_options(VALI-KVT PRIVATE -static-libstdc++ -static-libgcc)
endif()
