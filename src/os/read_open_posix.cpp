/*
 * Opens a file for binary reading; *reason is written only on failure.
 */
#include <cerrno>
#include <cstring>

#include "os/read_open.h"

FILE* open_to_read(const char* path, std::string* reason) {
  FILE* f = std::fopen(path, "rb");
  if (!f) *reason = std::strerror(errno);
  return f;
}
