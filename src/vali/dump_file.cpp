#include "vali/detail/dump_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>

#include "os/file_identity.h"
#include "os/file_kind.h"

namespace {

file_key dbg_id{};  // the file of the dump that open_dump_file opened last
// Files the dump must never be written into: the program's message file and standard output.
file_key kept[2]{};
int kept_count = 0;

// The dump stream over fd, or nullptr when fd is a file kept out of the dump.
FILE* dump_stream(int fd) {
  file_key id{};
  if (!key_of_open_file(fd, &id)) {
    close(fd);
    return nullptr;
  }
  for (int i = 0; i < kept_count; ++i) {
    if (kept[i] == id) {
      close(fd);
      return nullptr;
    }
  }
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    return nullptr;
  }
  std::setvbuf(f, nullptr, _IONBF, 0);
  dbg_id = id;
  return f;
}

}  // namespace

FILE* open_dump_file() {
  const file_facts name = facts_of_name("dbg");
  if (name.kind != file_kind::missing) {
    if (name.kind != file_kind::regular) return nullptr;
    if (name.links == 1) {
      // Still the same single-named regular file once open (no link followed, no pipe
      // waited for), or it is left alone.
      const int fd = open_unfollowed("dbg", O_WRONLY);
      const file_facts now = facts_of_open_file(fd);
      if (fd >= 0 && now.kind == file_kind::regular && now.links == 1 && same_file(fd, "dbg"))
        return dump_stream(fd);
      if (fd >= 0) close(fd);
      return nullptr;
    }
    if (unlink("dbg") != 0) return nullptr;
  }
  const int fd = open_unfollowed("dbg", O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return nullptr;
  return dump_stream(fd);
}

void keep_out_of_dump(FILE* message_file) {
  kept_count = 0;
  for (FILE* f : {message_file, stdout}) {
    if (f && key_of_open_file(fileno(f), &kept[kept_count])) ++kept_count;
  }
}

void forget_kept_out_of_dump() { kept_count = 0; }

bool reads_dump_file(FILE* f, FILE* dump) {
  if (!dump) return same_file(f, "dbg");
  // The number first: the whole key asks the volume, which costs as much as an open on some
  // systems, and a checked file is nearly never the dump.
  uint64_t index = 0;
  if (index_of_open_file(fileno(f), &index) && index != dbg_id.index) return false;
  file_key id{};
  return key_of_open_file(fileno(f), &id) && id == dbg_id;
}
