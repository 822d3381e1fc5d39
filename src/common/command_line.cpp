/*
 * Sorts a shell-expanded command line into switches, patterns and at most one message text file,
 * and answers the help and version requests. split_arguments first files each argument by its
 * spelling, then looks at the disk to decide whether the last pattern is really the text file.
 * That decision rests on recognise_file, which judges a file by its first bytes.
 */
#include "common/command_line.h"

#include <cstdio>
#include <memory>

#include "common/version.h"
#include "format/recognise.h"
#include "format/record_walk.h"
#include "os/file_names.h"

uint8_t recognise_file(const char* path) {
  if (!is_regular_file(path)) return FILE_TYPE_NONE;
  std::unique_ptr<FILE, int (*)(FILE*)> f(open_file(path, "rb"), std::fclose);
  if (!f) return FILE_TYPE_NONE;
  uint8_t head[8];
  // A file shorter than 8 bytes leaves the rest of head unset, so the count goes along with it.
  const std::size_t n = std::fread(head, 1, sizeof head, f.get());
  return recognise_bytes(head, n);
}

bool is_arg(std::string_view arg, std::string_view name) { return arg == name; }

bool answer_help_or_version(const std::vector<std::string>& args, std::string_view program,
                            void (*help)()) {
  for (const std::string& arg : args) {
    if (is_arg(arg, "--version")) {
      std::printf("%.*s " KVT_VERSION "\r\n", static_cast<int>(program.size()), program.data());
      return true;
    }
    if (is_arg(arg, "--help")) {
      help();
      return true;
    }
  }
  return false;
}

bool command_args::has(std::string_view name) const {
  for (const std::string& s : switches)
    if (s == name) return true;
  return false;
}

namespace {

// True when path names an existing folder, which is a pattern (every file in it).
bool names_folder(const std::string& path) { return is_folder(path.c_str()); }

}  // namespace

command_args split_arguments(const std::vector<std::string>& args,
                             std::initializer_list<std::string_view> switches) {
  command_args out;
  bool ended = false;     // "--" was given
  std::size_t after = 0;  // the arguments after it
  for (const std::string& arg : args) {
    if (ended) {
      out.patterns.push_back(arg);
      ++after;
      continue;
    }
    if (arg == "--") {
      ended = true;
      continue;
    }
    bool is_switch = false;
    for (const std::string_view s : switches) is_switch = is_switch || arg == s;
    (is_switch ? out.switches : out.patterns).push_back(arg);
  }
  // After "--" only its own arguments count: one argument after it is always a pattern.
  const std::size_t candidates = ended ? after : out.patterns.size();
  // The file is opened only after the cheaper tests pass. A name that does not exist also gives
  // FILE_TYPE_NONE and so becomes the text file. With "a.KVT out.txt --" candidates is 0, and
  // out.txt stays a pattern.
  if (candidates >= 2 && out.patterns.back().find_first_of("*?") == std::string::npos &&
      !names_folder(out.patterns.back()) &&
      recognise_file(out.patterns.back().c_str()) == FILE_TYPE_NONE) {
    out.text_file = out.patterns.back();
    out.has_text_file = true;
    out.patterns.pop_back();
  }
  return out;
}
