// File names for downloaded flights: the IGC short name or the -n name, in the -d folder.
#include "data/naming.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/run_outputs.h"
#include "common/shown.h"
#include "data/batch.h"
#include "data/logbook.h"
#include "format/byte_order.h"
#include "os/file_names.h"
#include "os/part_file.h"
#include "os/path_sep.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// digit(v) of the short name; a value past the table (malformed recorder data) gives '_',
// which keeps the name a plain file name.
char digit(unsigned v) { return v < 36 ? kDigits[v] : '_'; }

// The decimal number that starts at r[from] and ends at the first non-digit or at r[end].
// Kept modulo 2560, which keeps both its value modulo 10 and modulo 256 exact.
unsigned date_number(const uint8_t* r, int from, int end) {
  unsigned v = 0;
  for (int i = from; i < end && r[i] >= '0' && r[i] <= '9'; ++i) v = (v * 10 + (r[i] - '0')) % 2560;
  return v;
}

bool regular_file_at(const char* path) { return is_regular_file(path); }

}  // namespace

bool name_logger(uint8_t index, char* path, char* name) {
  const uint8_t* r = faidata[index];
  const char* type = reinterpret_cast<const char*>(r + dirrec::kType);
  const char* ext = "KVT";
  if (strncasecmp(type, "ORBET", 5) == 0) {
    ext = "PMW";
  } else if (strncasecmp(type, "WUZ", 3) == 0) {
    ext = "WUZ";
  }

  // Built in a roomy buffer, then cut to the 12 characters of an 8.3 name.
  char text[48];
  if (settings.download_name[0] != 0) {
    if (index == 0) {
      std::snprintf(text, sizeof text, "%s.%s", settings.download_name, ext);
    } else if (index < 10) {
      std::snprintf(text, sizeof text, "%.6s-%d.%s", settings.download_name, index, ext);
    } else {
      std::snprintf(text, sizeof text, "%.5s-%d.%s", settings.download_name, index, ext);
    }
  } else {
    const int end = dirrec::kDate + 9;
    const unsigned year = date_number(r, dirrec::kDate + 6, end);
    const unsigned month = date_number(r, dirrec::kDate + 3, end) & 0xFF;
    const unsigned day = date_number(r, dirrec::kDate, end) & 0xFF;
    const unsigned serial = be16(r + dirrec::kSerial);
    const unsigned flight = be16(r + dirrec::kFlightOfDay);
    std::snprintf(text, sizeof text, "%c%c%c%c%c%c%c%c.%s", digit(year % 10), digit(month),
                  digit(day), ext[0], digit(serial / 1296), digit(serial % 1296 / 36),
                  digit(serial % 36), digit(flight), ext);
  }

  const size_t len = strnlen(text, kNameSize - 1);
  std::memcpy(name, text, len);
  name[len] = 0;

  path[0] = 0;
  if (settings.download_path[0] != 0) {
    const char* sep = folder_joint(settings.download_path);
    std::snprintf(path, kPathSize, "%s%s", settings.download_path, sep);
  }
  std::strncat(path, name, kPathSize - 1 - std::strlen(path));

  if (settings.overwrite) return true;
  if (regular_file_at(path)) return false;
  return !(settings.toigc && regular_file_at(igc_path_of(path).c_str()));
}

std::string igc_path_of(const char* path) {
  std::string igc = path;
  const size_t dot = igc.rfind('.');
  if (dot != std::string::npos) igc.resize(dot);
  return igc + ".IGC";
}

bool taken_names::taken(const char* path, uint8_t index) const {
  const std::string* by = written_.source_of(path);
  return by != nullptr && *by != std::to_string(index);
}

void taken_names::add(const char* path, uint8_t index) {
  written_.add(path, std::to_string(index));
}

bool make_download_folder(std::string* problem) {
  const bool current = settings.download_path[0] == 0;
  const std::string folder = current ? "." : settings.download_path;
  const std::string named = current ? "the current folder" : "download folder " + shown(folder);
  std::error_code ec;
  const std::filesystem::path where(std::u8string(folder.begin(), folder.end()));  // UTF-8 names
  std::filesystem::create_directories(where, ec);
  if (!ec && !std::filesystem::is_directory(where, ec) && !ec)
    ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) {
    *problem = "Can NOT create " + named + ": " + ec.message();
    return false;
  }
  PartFile probe((folder + folder_joint(folder) + "probe").c_str(), /*durable=*/false);
  if (probe.file() == nullptr) {
    *problem = "Can NOT write to " + named + ": " + std::strerror(probe.error());
    return false;
  }
  return true;
}
