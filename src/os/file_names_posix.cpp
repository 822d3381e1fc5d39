/*
 * Hands names to the POSIX calls byte for byte, unconverted; file types come from stat, which
 * follows symbolic links, so a dangling link counts as neither file nor folder.
 */
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "os/file_names.h"

FILE* open_file(const char* path, const char* mode) { return std::fopen(path, mode); }

bool is_regular_file(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool remove_file(const char* path) { return unlink(path) == 0; }

// mkstemp writes the chosen characters over the X's in the string's own buffer, so its length
// stays the same.
int make_temporary(std::string* pattern) { return mkstemp(pattern->data()); }

bool keep_temporary(int) { return true; }

std::vector<std::string> regular_files_in(const std::string& dir,
                                          const std::function<bool(std::string_view)>& wanted) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.empty() ? "." : dir.c_str()), closedir);
  if (!d) return names;
  while (const dirent* e = readdir(d.get())) {
    if (e->d_name[0] == '.' || !wanted(e->d_name)) continue;
    struct stat sb;
    // Plain joining relies on dir ending with its separator: "logs/" and "a.txt" give
    // "logs/a.txt".
    const std::string full = dir + e->d_name;
    if (stat(full.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
    names.emplace_back(e->d_name);
  }
  return names;
}
