#include "common/filout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/shown.h"
#include "os/file_identity.h"

FILE* filout = stdout;

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Opens path with flags (never through a link, never waiting for a pipe) when it is a
// regular file once open; else -1.
int open_regular(const char* path, int flags, int mode = 0) {
  const int fd = open_unfollowed(path, flags, mode);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the existing regular file at path may become the message file: empty, or an
// earlier message file of who. False also when it cannot be read.
bool replaceable(const char* path, message_program who) {
  const int fd = open_regular(path, O_RDONLY);
  if (fd < 0) return false;
  // Enough for the first line of every message file, a JSON report's with the longest name.
  char head[4096];
  const long got = read(fd, head, sizeof head);
  close(fd);
  return got == 0 || (got > 0 && is_message_file(who, std::string_view(head, size_t(got))));
}

}  // namespace

bool is_message_file(message_program who, std::string_view head) {
  switch (who) {
    case message_program::conv:
      return starts_with(head, "\r\nConverting to IGC format ");
    case message_program::vali: {
      if (starts_with(head, "\r\nVerifying file ")) return true;
      // A JSON report (--json): its first line is the object of a file, whose last field is
      // test_keys, or the summary of a run that found no file.
      if (starts_with(head, "{\"file\":") || starts_with(head, "{\"summary\":{\"files\":0,")) {
        const size_t end = head.find('\n');
        if (end == std::string_view::npos) return false;
        const std::string_view line = head.substr(0, end);
        return line.ends_with(",\"test_keys\":true}") || line.ends_with(",\"test_keys\":false}") ||
               line == "{\"summary\":{\"files\":0,\"ok\":0,\"failed\":0}}";
      }
      // "\r\nFile %s NOT found!\r\n": a pattern that matched nothing.
      if (!starts_with(head, "\r\nFile ")) return false;
      const size_t end = head.find("\r\n", 2);
      return end != std::string_view::npos && head.substr(0, end).ends_with(" NOT found!");
    }
    case message_program::data:
      // The settings report, or a run that ended before it: the serial port or the download
      // folder could not be used ("Can NOT open serial port ...", "Can NOT create ...").
      return starts_with(head, "\r\nSettings: ") || starts_with(head, "\r\nCan NOT ");
  }
  return false;
}

bool take_message_file(const char* path, message_program who) {
  struct stat st;
  const bool exists = name_status(path, &st);
  bool pattern = false;
  int fd = -1;
  if (!exists) {
    // O_EXCL: a name that appeared meanwhile, a dangling link included, is not written.
    fd = open_regular(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  } else if (S_ISREG(st.st_mode)) {
    if (st.st_size == 0 || replaceable(path, who)) {
      fd = open_regular(path, O_WRONLY);
      if (fd >= 0 && ftruncate(fd, 0) != 0) {
        close(fd);
        fd = -1;
      }
    } else {
      pattern = true;
    }
  }
  if (fd >= 0) {
    if (FILE* f = fdopen(fd, "wb")) {
      filout = f;
      return false;
    }
    close(fd);
  }
  std::fprintf(filout, "\r\nCan't open text file %s! Using stdout as output.\r\n",
               shown(path).c_str());
  return pattern;
}
