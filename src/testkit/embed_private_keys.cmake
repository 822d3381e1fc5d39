# Writes the C++ source that carries the published test set's private key file into the
# signing tools, so that an installed kvt-recorder or kvt-keys signs without the source tree.
# Run with cmake -P and the variables IN (private-keys.txt) and OUT (the .cpp to write).
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n  " hex "${hex}")
set(content "// Generated from ${IN}; do not edit.\n#include <cstddef>\n\nnamespace sign {\n\
extern const char test_private_keys[];\nextern const std::size_t test_private_keys_size;\n\
const char test_private_keys[] = {\n  ${hex}0};\n\
const std::size_t test_private_keys_size = sizeof test_private_keys - 1;\n}  // namespace sign\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${content}")
