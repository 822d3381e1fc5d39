/*
 * Closes a written stream and deletes the regular file after a failure.
 */
#include "common/output_file.h"

#include <sys/stat.h>

namespace {

bool is_regular(const char* path) {
  struct stat sb;
  return stat(path, &sb) == 0 && S_ISREG(sb.st_mode);
}

}  // namespace

bool close_output(FILE* out, const char* path) {
  // Read first, since fclose ends the stream's life.
  const bool write_failed = std::ferror(out) != 0;
  const bool closed = std::fclose(out) == 0;
  if (closed && !write_failed) return true;
  if (is_regular(path)) std::remove(path);
  return false;
}
