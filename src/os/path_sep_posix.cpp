/*
 * Splits and joins POSIX paths at '/'.
 */
#include "os/path_sep.h"

std::size_t folder_length(std::string_view path) {
  // The last slash counts: "a/b.igc" has it at 1, giving 2.
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

bool is_folder_separator(char c) { return c == '/'; }

const char* folder_joint(std::string_view folder) {
  return !folder.empty() && folder.back() == '/' ? "" : "/";
}
