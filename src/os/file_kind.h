// What a name or an open file is, for the programs that write only over regular files: the
// name itself is asked (a symbolic link is described, not followed; name_status), and an
// open file is asked again once open, so that a swap between the check and the opening is
// caught.
#pragma once

#include <cstdint>

enum class file_kind { missing, regular, other };

struct file_facts {
  file_kind kind = file_kind::missing;
  int64_t size = 0;    // bytes; 0 when not a regular file
  uint64_t links = 0;  // the number of names the file has
};

// The name path itself; kind missing when there is no such name.
file_facts facts_of_name(const char* path);
// The file open as fd; kind missing when the system cannot tell (fd -1 included).
file_facts facts_of_open_file(int fd);

// True when the name path itself is a regular file (a link to one is not; is_regular_file of
// os/file_names.h follows links).
bool name_is_regular_file(const char* path);
// True when the file open as fd is a regular file.
bool is_regular_file(int fd);
