#include "common/filout.h"

#include <sys/stat.h>

#include <memory>

#include "common/shown.h"

FILE* filout = stdout;

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool is_message_file(message_program who, std::string_view head) {
  switch (who) {
    case message_program::conv:
      return starts_with(head, "\r\nConverting to IGC format ");
    case message_program::vali: {
      if (starts_with(head, "\r\nVerifying file ")) return true;
      // "\r\nFile %s NOT found!\r\n": a pattern that matched nothing.
      if (!starts_with(head, "\r\nFile ")) return false;
      const size_t end = head.find("\r\n", 2);
      return end != std::string_view::npos && head.substr(0, end).ends_with(" NOT found!");
    }
    case message_program::data:
      return starts_with(head, "\r\nSettings: ") ||
             starts_with(head, "\r\nCan NOT open serial port ");
  }
  return false;
}

bool take_message_file(const char* path, message_program who) {
  struct stat sb;
  bool keep = false;
  if (stat(path, &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_size > 0) {
    char head[512];
    size_t got = 0;
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "rb"), std::fclose);
    if (f) got = std::fread(head, 1, sizeof head, f.get());
    keep = !is_message_file(who, std::string_view(head, got));
  }
  if (!keep) {
    if (FILE* f = std::fopen(path, "wb")) {
      filout = f;
      return false;
    }
  }
  std::fprintf(filout, "\r\nCan't open text file %s! Using stdout as output.\r\n",
               shown(path).c_str());
  return keep;
}
