#include "conv/conv.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/convert.h"
#include "common/file_identity.h"
#include "common/file_search.h"
#include "common/filout.h"
#include "common/output_file.h"
#include "common/version.h"

namespace conv {

namespace {

using file_ptr = std::unique_ptr<FILE, int (*)(FILE*)>;

constexpr const char* kCode = "WUZ";  // the code the usage examples show

}  // namespace

bool convert(const char* pattern) {
  bool all_written = true;
  std::fprintf(filout, "\r\nConverting to IGC format %s:", pattern);
  const path_parts parts = split_path(pattern);
  const std::vector<std::string> names = find_files(pattern);
  if (names.empty()) {
    std::fprintf(filout, " File NOT found!\r\n");
    return true;
  }
  std::fprintf(filout, "\r\n");
  for (const std::string& name : names) {
    const std::string in_path = parts.dir + name;
    file_ptr in(std::fopen(in_path.c_str(), "rb"), std::fclose);
    if (!in) continue;
    std::setvbuf(in.get(), nullptr, _IOFBF, 1 << 16);
    std::fprintf(filout, "\r\nInput file: %s\r\n", name.c_str());
    const std::string out_name = name_stem(name) + ".IGC";
    const std::string out_path = parts.dir + out_name;
    std::fprintf(filout, "generating .... %s\r\n", out_name.c_str());
    // A match whose IGC name is the match itself (an IGC file found by the pattern) would be
    // truncated before it is read.
    if (same_file(in.get(), out_path.c_str())) {
      std::fprintf(filout, " Skipped: %s would overwrite its own input\r\n", out_path.c_str());
      continue;
    }
    FILE* out = std::fopen(out_path.c_str(), "wb");
    if (!out) {
      std::fprintf(filout, " Can't open %s\r\n", out_path.c_str());
      all_written = false;
      continue;
    }
    convert_kvt2igc(in.get(), out, nullptr);
    if (!close_output(out, out_path.c_str())) {
      std::fprintf(filout, " Can't write %s\r\n", out_path.c_str());
      all_written = false;
    }
  }
  return all_written;
}

int main(int argc, char** argv) {
  filout = stdout;
  std::printf("CONV-KVT  binary flight file to IGC converter, version " KVT_VERSION
              "\r\n"
              "          for KVT, PMW and WUZ flight recorder files\r\n");
  if (argc < 2) {
    std::fprintf(filout, "\r\nUsage:    CONV-%s <filename> <textfile>\r\n", kCode);
    std::fprintf(filout, "Examples: CONV-%s 19950715.%s\r\n", kCode, kCode);
    std::fprintf(filout, "          CONV-%s 19950715.%s MESSAGE.TXT\r\n", kCode, kCode);
    return 0;
  }
  const command_args args = split_arguments(std::vector<std::string>(argv + 1, argv + argc));
  if (args.has_text_file) {
    if (FILE* f = std::fopen(args.text_file.c_str(), "wb")) {
      filout = f;  // flushed and closed by the program's exit
    } else {
      std::fprintf(filout, "\r\nCan't open text file %s! Using stdout as output.\r\n",
                   args.text_file.c_str());
    }
  }
  // The banner is on stdout even when messages go to a file; keep the order on a terminal.
  std::fflush(stdout);
  bool ok = true;
  for (const std::string& pattern : args.patterns) ok = convert(pattern.c_str()) && ok;
  std::fflush(filout);
  return ok ? 0 : 1;
}

}  // namespace conv
