#include "keys/sign_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testkit/sign.h"
#include "testkit/signing_style.h"

namespace keys {

int sign_main(int argc, char** argv) {
  const char* keys = nullptr;
  bool rsa = false, style = false;
  long key = -1;
  std::vector<const char*> files;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-k" && i + 1 < argc) {
      keys = argv[++i];
    } else if (a == "-c") {
      style = true;
      rsa = false;
    } else if (a == "-b") {
      style = rsa = true;
      key = -1;
    } else if (a == "-r" && i + 1 < argc) {
      char* end = nullptr;
      key = std::strtol(argv[++i], &end, 16);
      if (*end || key < 0 || key > 0x7FFF) {
        std::fprintf(stderr, "kvt-keys sign: bad key id %s\n", argv[i]);
        return 2;
      }
      style = rsa = true;
    } else {
      files.push_back(argv[i]);
    }
  }
  bool help = false;
  for (int i = 0; i < argc; ++i)
    help = help || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
  if (help || !style || files.size() != 2) {
    std::fputs(
        "Usage: kvt-keys sign [-k PRIVATE-KEYS] (-c | -b | -r KEYID) IN OUT\n"
        "Signs the unsigned binary flight file IN into OUT: -c CRC signature, -b RSA\n"
        "with the built-in key (type 15), -r RSA with ring key KEYID (hex, type 14).\n"
        "A file not written in the style of the chosen signature is refused, with the fix.\n",
        help ? stdout : stderr);
    return help ? 0 : 2;
  }
  std::string error;
  if (keys && !sign::load_private_keys(keys, &error)) {
    std::fprintf(stderr, "kvt-keys sign: %s\n", error.c_str());
    return 1;
  }
  std::ifstream in(files[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kvt-keys sign: cannot read %s\n", files[0]);
    return 1;
  }
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  const std::string fault = sign::style_fault(file, rsa);
  if (!fault.empty()) {
    std::fprintf(stderr, "kvt-keys sign: %s: not signed: %s\n", files[0], fault.c_str());
    return 1;
  }
  std::vector<uint8_t> out;
  if (!sign::sign_file(file, rsa, static_cast<int16_t>(key), &out, &error)) {
    std::fprintf(stderr, "kvt-keys sign: %s: %s\n", files[0], error.c_str());
    return 1;
  }
  std::ofstream o(files[1], std::ios::binary | std::ios::trunc);
  o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!o.flush()) {
    std::fprintf(stderr, "kvt-keys sign: cannot write %s\n", files[1]);
    return 1;
  }
  return 0;
}

}  // namespace keys
