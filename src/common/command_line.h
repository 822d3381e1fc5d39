// The arguments of CONV-KVT and VALI-KVT after a shell's expansion: patterns and the message
// text file, which no flight file may become.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// recognise_bytes (format/recognise.h) over the file at path; FILE_TYPE_NONE also when it
// cannot be opened or is no regular file.
uint8_t recognise_file(const char* path);

// A command line after shell expansion: every argument is a pattern, except the program's
// switches (whole arguments, anywhere before a "--") and the message text file. "--" ends
// the switches: every argument after it is a pattern or the message text file, even one
// that begins with '-'. The last of two or more arguments (of those after "--" when there is
// one) is the message text file when it holds no '*' or '?', does not name an existing
// folder (a folder is a pattern) and does not name an existing binary flight file or IGC
// file (so no flight file is ever truncated as a message file). take_message_file
// (common/filout.h) decides whether another existing file may be.
struct command_args {
  std::vector<std::string> switches;  // the switches given, in their order
  std::vector<std::string> patterns;
  std::string text_file;  // empty: messages go to standard output
  bool has_text_file = false;

  // True when the switch was given.
  bool has(std::string_view name) const;
};
// args are the arguments after the program name; switches the program's switches.
command_args split_arguments(const std::vector<std::string>& args,
                             std::initializer_list<std::string_view> switches = {});

// True when arg is the whole switch name (no prefix, no attached value).
bool is_arg(std::string_view arg, std::string_view name);

// The three programs' --help and --version: the first of the two among args is answered, and
// the program then ends with success (true returned). --version writes "<program> <version>"
// and CR LF to standard output; --help calls help (the banner and the long help). False when
// args hold neither.
bool answer_help_or_version(const std::vector<std::string>& args, std::string_view program,
                            void (*help)());
