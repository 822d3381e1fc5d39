#include "common/filout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "common/shown.h"
#include "os/file_identity.h"
#include "os/file_kind.h"

FILE* filout = stdout;

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Opens path with flags (never through a link, never waiting for a pipe) when it is a
// regular file once open; else -1.
int open_regular(const char* path, int flags, int mode = 0) {
  const int fd = open_unfollowed(path, flags, mode);
  if (fd >= 0 && !is_regular_file(fd)) {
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

const char* banner_start(message_program who) {
  switch (who) {
    case message_program::conv:
      return "CONV-KVT  binary flight file to IGC converter, version ";
    case message_program::vali:
      return "VALI-KVT  integrity check of KVT flight logs, version ";
    case message_program::data:
      return "DATA-KVT  flight recorder download program, version ";
  }
  return "";
}

bool is_message_file(message_program who, std::string_view head) {
  // The banner line first: the start, a version and the line end.
  if (starts_with(head, banner_start(who))) {
    const size_t end = head.find("\r\n");
    return end != std::string_view::npos && end > std::string_view(banner_start(who)).size();
  }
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
               line == "{\"summary\":{\"files\":0,\"ok\":0,\"failed\":0}}" ||
               (starts_with(line, "{\"summary\":{\"files\":0,\"ok\":0,\"failed\":0,") &&
                line.find(",\"program\":\"VALI-KVT\",") != std::string_view::npos &&
                line.ends_with("}}"));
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

int64_t run_time() {
  if (const char* fixed = std::getenv("KVT_TEST_RUN_AT")) {
    char* end = nullptr;
    const long long t = std::strtoll(fixed, &end, 10);
    if (end != fixed && *end == '\0' && t >= 0) return t;
  }
  return static_cast<int64_t>(std::time(nullptr));
}

std::string utc_text(int64_t t, bool iso) {
  // The civil date of a day count since 1970 (proleptic Gregorian), without the C library's
  // time zone functions, which differ between systems.
  const int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  const int64_t secs = t - days * 86400;
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[48];
  std::snprintf(text, sizeof text,
                iso ? "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ"
                    : "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(secs / 3600),
                static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
  return text;
}

std::string report_head(std::string_view banner, int64_t at, const std::vector<std::string>& args) {
  std::string head(banner);
  head.append("Run: ").append(utc_text(at)).append(" UTC,");
  for (const std::string& arg : args) head.append(1, ' ').append(shown(arg));
  head.append("\r\n");
  return head;
}

bool take_message_file(const char* path, message_program who, std::string_view head) {
  const file_facts name = facts_of_name(path);
  const bool exists = name.kind != file_kind::missing;
  bool pattern = false;
  int fd = -1;
  if (!exists) {
    // O_EXCL: a name that appeared meanwhile, a dangling link included, is not written.
    fd = open_regular(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  } else if (name.kind == file_kind::regular) {
    if (name.size == 0 || replaceable(path, who)) {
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
      if (!head.empty()) std::fwrite(head.data(), 1, head.size(), f);
      return false;
    }
    close(fd);
  }
  std::fprintf(filout, "\r\nCan't open text file %s! Using stdout as output.\r\n",
               shown(path).c_str());
  return pattern;
}
