#include "os/file_search.h"

#include <algorithm>
#include <cctype>

#include "os/file_names.h"
#include "os/path_sep.h"

path_parts split_path(std::string_view path) {
  const std::size_t dir = folder_length(path);
  return {std::string(path.substr(0, dir)), std::string(path.substr(dir))};
}

std::string name_stem(std::string_view name) { return std::string(name.substr(0, name.find('.'))); }

namespace {

bool same_letter(char a, char b) {
  return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

// Iterative wildcard match with one backtrack point: linear in practice, never exponential.
bool glob_match(std::string_view pat, std::string_view name) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == '?' || (pat[p] != '*' && same_letter(pat[p], name[n])))) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

}  // namespace

bool dos_match(std::string_view pattern, std::string_view name) {
  if (glob_match(pattern, name)) return true;
  // "NAME.*" also finds NAME without an extension, as the DOS search does.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return glob_match(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

std::string search_pattern(std::string_view pattern) {
  std::string out(pattern);
  if (pattern.empty() || pattern.find_first_of("*?") != std::string_view::npos) return out;
  // Without its closing separators, which some systems' stat refuses.
  std::string folder = out;
  while (folder.size() > 1 && is_folder_separator(folder.back())) folder.pop_back();
  if (!is_folder(folder.c_str())) return out;
  if (folder_length(out) != out.size()) {
    // The separator the pattern uses, else the system's own ('\\' where it is one).
    char sep = is_folder_separator('\\') ? '\\' : '/';
    for (const char c : out)
      if (is_folder_separator(c)) sep = c;
    out += sep;
  }
  return out + "*";
}

std::vector<std::string> find_files(std::string_view pattern) {
  const path_parts parts = split_path(pattern);
  std::vector<std::string> names = regular_files_in(
      parts.dir, [&parts](std::string_view name) { return dos_match(parts.name, name); });
  std::sort(names.begin(), names.end());
  return names;
}
