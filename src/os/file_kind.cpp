#include "os/file_kind.h"

#include <sys/stat.h>

#include "os/file_identity.h"

namespace {

// name_status and fstat describe a file the same way on every platform; the difference
// between POSIX and Windows (lstat against stat on a wide name) is name_status's.
file_facts facts_of(const struct stat& st) {
  file_facts facts;
  facts.kind = S_ISREG(st.st_mode) ? file_kind::regular : file_kind::other;
  facts.size = facts.kind == file_kind::regular ? static_cast<int64_t>(st.st_size) : 0;
  facts.links = static_cast<uint64_t>(st.st_nlink);
  return facts;
}

}  // namespace

file_facts facts_of_name(const char* path) {
  struct stat st {};
  if (!name_status(path, &st)) return {};
  return facts_of(st);
}

file_facts facts_of_open_file(int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return {};
  return facts_of(st);
}

bool name_is_regular_file(const char* path) {
  return facts_of_name(path).kind == file_kind::regular;
}

bool is_regular_file(int fd) { return facts_of_open_file(fd).kind == file_kind::regular; }
