// Key set generation for kvt-keys: three rings of 333 RSA keys (192, 320 and 480-bit
// moduli) and a 144-bit built-in key, deterministic from a seed.
#pragma once

#include <string>

namespace keys {

// Writes pubring0.bin, pubring1.bin, pubring2.bin, builtin.bin and private-keys.txt into dir
// (which must exist). The same seed always gives the same files. Returns false and fills
// *error on a write failure.
bool generate_key_set(const std::string& dir, unsigned long seed, std::string* error);

// Command line of kvt-keys: `kvt-keys [-s SEED] DIR` (DIR is created when missing), or
// `kvt-keys sign ...`; --help and --version print to stdout. Returns the exit status.
int keys_main(int argc, char** argv);

}  // namespace keys
