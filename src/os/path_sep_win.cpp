/*
 * Splits and joins Windows paths, drive letters included.
 */
#include "os/path_sep.h"

std::size_t folder_length(std::string_view path) {
  const std::size_t sep = path.find_last_of("\\/");
  if (sep != std::string_view::npos) return sep + 1;
  // Reached only without a separator: "A:x" gives 2, "1:x" gives 0.
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive ? 2 : 0;
}

bool is_folder_separator(char c) { return c == '\\' || c == '/'; }

const char* folder_joint(std::string_view folder) {
  // A folder that is all folder part ("D:", "dl/") needs no joint.
  if (folder.empty() || folder_length(folder) == folder.size()) return "";
  return folder.find('\\') != std::string_view::npos ? "\\" : "/";
}
