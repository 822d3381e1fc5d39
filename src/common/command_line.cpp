#include "common/command_line.h"

#include <cstdio>
#include <memory>

#include "format/recognise.h"
#include "format/record_walk.h"
#include "os/file_names.h"

uint8_t recognise_file(const char* path) {
  if (!is_regular_file(path)) return FILE_TYPE_NONE;
  std::unique_ptr<FILE, int (*)(FILE*)> f(open_file(path, "rb"), std::fclose);
  if (!f) return FILE_TYPE_NONE;
  uint8_t head[8];
  const std::size_t n = std::fread(head, 1, sizeof head, f.get());
  return recognise_bytes(head, n);
}

command_args split_arguments(const std::vector<std::string>& args) {
  command_args out;
  out.patterns = args;
  if (args.size() >= 2 && args.back().find_first_of("*?") == std::string::npos &&
      recognise_file(args.back().c_str()) == FILE_TYPE_NONE) {
    out.text_file = args.back();
    out.has_text_file = true;
    out.patterns.pop_back();
  }
  return out;
}
