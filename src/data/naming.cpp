// File names for downloaded flights: the IGC short name or the -n name, in the -d folder.
#include "data/naming.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/run_outputs.h"
#include "common/shown.h"
#include "format/byte_order.h"
#include "format/record_walk.h"
#include "link/directory_record.h"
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

}  // namespace

namespace {

// Builds the name and the path of the flight of record r, at index of the logbook, with
// `flight` as the short name's flight-of-the-day character (ignored for a -n name).
void build_name(const data_settings& settings, const uint8_t* r, int index, char flight, char* path,
                char* name) {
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
      // Two digits or more: the base name gives way to them, so that the name stays 8.3.
      const int digits = index < 100 ? 2 : index < 1000 ? 3 : 4;
      std::snprintf(text, sizeof text, "%.*s-%d.%s", 7 - digits, settings.download_name, index,
                    ext);
    }
  } else {
    const int end = dirrec::kDate + 9;
    const unsigned year = date_number(r, dirrec::kDate + 6, end);
    const unsigned month = date_number(r, dirrec::kDate + 3, end) & 0xFF;
    const unsigned day = date_number(r, dirrec::kDate, end) & 0xFF;
    const unsigned serial = be16(r + dirrec::kSerial);
    std::snprintf(text, sizeof text, "%c%c%c%c%c%c%c%c.%s", digit(year % 10), digit(month),
                  digit(day), ext[0], digit(serial / 1296), digit(serial % 1296 / 36),
                  digit(serial % 36), flight, ext);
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
}

// What a binary flight file at a flight's name is.
enum class held_by : uint8_t { no_flight_file, this_flight, other_flight };

// Reads the first records of the file at path (the start record, the date and the identity
// record) and its length, and compares them with the directory record r: the date
// (day, month, year modulo 100), the serial number, the flight number, and the length of the
// record's memory range, with or without the 256-byte decrypt table (a range that wraps
// around the page ring may be longer by whole pages). A file that does not begin with a
// start record is no flight file.
held_by holder_of(const char* path, const uint8_t* r) {
  FILE* f = open_file(path, "rb");
  if (f == nullptr) return held_by::no_flight_file;
  struct closer {
    FILE* f;
    ~closer() { std::fclose(f); }
  } close_at_end{f};
  uint8_t head[1 + LEN_START];
  if (std::fread(head, 1, sizeof head, f) != sizeof head || head[0] != TAG_START ||
      std::memcmp(head + 1, FILE_MAGIC, sizeof FILE_MAGIC - 1) != 0)
    return held_by::no_flight_file;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::rewind(f);

  const int64_t start = dirrec::start_address(r);
  const int64_t end = dirrec::end_address(r);
  bool length_fits = false;
  for (const long data : {size, size - 256L}) {
    if (end >= start)
      length_fits = length_fits || data == end - start;
    else
      length_fits = length_fits || (data > 0 && (data - (end - start)) % kPageSize == 0);
  }
  if (!length_fits) return held_by::other_flight;

  // The first records up to the date and the identity record (a recorder writes them at
  // the start, before the first fix).
  uint8_t table[256];
  load_decrypt_table(f, table);
  record_walker walk(f, table, padding_mode::skip_runs, 0, 4096);
  record_walker::record rec;
  int day = -1, month = -1, year = -1, serial = -1;
  const int flight = head[1 + 8];
  for (int n = 0; n < 64 && (serial < 0 || day < 0) && walk.next(&rec) && rec.complete; ++n) {
    const uint8_t* p = rec.payload();
    if (rec.tag == TAG_DATE) {
      day = p[0];
      month = p[1];
      year = be16(p + 2) % 100;
    } else if (rec.tag == TAG_IDENTITY) {
      serial = 0;
      for (int i = 3; i < 8 && p[i] >= '0' && p[i] <= '9'; ++i) serial = serial * 10 + (p[i] - '0');
    } else if (rec.tag == TAG_FIX_VALID || rec.tag == TAG_FIX_INVALID || rec.tag == TAG_END) {
      break;
    }
  }
  const int end_of_date = dirrec::kDate + 9;
  const bool same = serial == int(be16(r + dirrec::kSerial)) &&
                    flight == int(be16(r + dirrec::kFlightOfDay)) &&
                    day == int(date_number(r, dirrec::kDate, end_of_date) & 0xFF) &&
                    month == int(date_number(r, dirrec::kDate + 3, end_of_date) & 0xFF) &&
                    year == int(date_number(r, dirrec::kDate + 6, end_of_date) % 100);
  return same ? held_by::this_flight : held_by::other_flight;
}

// The flight-of-the-day characters in the order a short name tries them: the flight's own,
// then the ones after it in 1-9, A-Z, then the ones before it.
std::string flight_characters(char own) {
  const std::string all = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const size_t at = all.find(own);
  if (at == std::string::npos) return std::string(1, own) + all;
  return all.substr(at) + all.substr(0, at);
}

}  // namespace

name_state flight_name(const data_settings& settings, const uint8_t* record, int index, char* path,
                       char* name, const taken_names* names) {
  const char own = digit(be16(record + dirrec::kFlightOfDay));
  // A -n name is the user's: it is not changed.
  const std::string tries =
      settings.download_name[0] != 0 ? std::string(1, own) : flight_characters(own);
  for (const char c : tries) {
    build_name(settings, record, index, c, path, name);
    if (names != nullptr && names->taken(path, index)) continue;
    if (is_regular_file(path)) {
      switch (holder_of(path, record)) {
        case held_by::this_flight:
          return name_state::this_flight;
        case held_by::other_flight:
          if (settings.download_name[0] == 0) continue;
          return name_state::other_file;
        case held_by::no_flight_file:
          return name_state::other_file;
      }
    }
    if (settings.toigc && is_regular_file(igc_path_of(path).c_str())) return name_state::other_file;
    return name_state::free;
  }
  // Every short name of the day is held by other flights: the flight's own name, as held.
  build_name(settings, record, index, own, path, name);
  return name_state::other_file;
}

bool name_logger(const data_settings& settings, const uint8_t* record, int index, char* path,
                 char* name, const taken_names* names) {
  const name_state state = flight_name(settings, record, index, path, name, names);
  return settings.overwrite || state == name_state::free;
}

std::string igc_path_of(const char* path) {
  std::string igc = path;
  const size_t dot = igc.rfind('.');
  if (dot != std::string::npos) igc.resize(dot);
  return igc + ".IGC";
}

bool taken_names::taken(const char* path, int index) const {
  const std::string* by = written_.source_of(path);
  return by != nullptr && *by != std::to_string(index);
}

void taken_names::add(const char* path, int index) { written_.add(path, std::to_string(index)); }

bool make_download_folder(const data_settings& settings, std::string* problem) {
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
  part_file probe((folder + folder_joint(folder) + "probe").c_str(), /*durable=*/false);
  if (probe.file() == nullptr) {
    *problem = "Can NOT write to " + named + ": " + std::strerror(probe.error());
    return false;
  }
  return true;
}
