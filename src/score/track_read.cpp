#include "score/track_read.h"

#include <cstddef>

namespace score {
namespace {

bool digits(std::string_view s, std::size_t at, std::size_t count, int* value) {
  if (at + count > s.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *value = v;
  return true;
}

// A latitude (degree digits 2) or longitude (3) of the form D..DMMmmm followed by its
// hemisphere letter, in degrees; extra holds further digits of the minutes (the LAD and LOD
// fix extensions), empty when there are none. The minutes are the decimal MM.mmm... taken to
// the nearest double, then divided by 60, as IGC readers commonly do.
bool angle(std::string_view s, std::size_t at, std::size_t degree_digits, char plus, char minus,
           double limit, std::string_view extra, double* out) {
  int deg = 0, thousandths = 0;
  if (!digits(s, at, degree_digits, &deg) || !digits(s, at + degree_digits, 5, &thousandths))
    return false;
  const std::size_t h = at + degree_digits + 5;
  if (h >= s.size() || (s[h] != plus && s[h] != minus)) return false;
  if (thousandths >= 60000) return false;
  int64_t numerator = thousandths;
  double denominator = 1000;
  for (char c : extra) numerator = numerator * 10 + (c - '0'), denominator *= 10;
  const double v = deg + static_cast<double>(numerator) / denominator / 60;
  if (v > limit) return false;
  *out = s[h] == minus ? -v : v;
  return true;
}

// The digits of an extension field of a B record, or nothing when the record is too short or
// the field is not all digits (at most 6, more than any position needs).
std::string_view extension_digits(std::string_view line, std::size_t start, std::size_t length) {
  if (length == 0 || length > 6 || start + length > line.size()) return {};
  const std::string_view field = line.substr(start, length);
  for (char c : field)
    if (c < '0' || c > '9') return {};
  return field;
}

}  // namespace

std::size_t read_igc_fixes(std::string_view text, std::vector<track_point>* fixes,
                           flight_date* date) {
  std::size_t count = 0;
  int64_t day = 0, last = -1;
  // LAD and LOD: where in a B record the further digits of latitude and longitude minutes
  // stand, from the I record (0-based start, length).
  std::size_t lad_at = 0, lad_len = 0, lod_at = 0, lod_len = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.substr(0, 5) == "HFDTE") {
      std::size_t at = 5;
      if (line.substr(at, 5) == "DATE:") at += 5;
      int d = 0, m = 0, y = 0;
      if (digits(line, at, 2, &d) && digits(line, at + 2, 2, &m) && digits(line, at + 4, 2, &y) &&
          d >= 1 && d <= 31 && m >= 1 && m <= 12)
        *date = {y < 80 ? 2000 + y : 1900 + y, m, d};
      continue;
    }
    if (line.size() >= 3 && line[0] == 'I') {
      int count_ext = 0;
      if (!digits(line, 1, 2, &count_ext)) continue;
      lad_len = lod_len = 0;
      for (std::size_t k = 0; k < static_cast<std::size_t>(count_ext); ++k) {
        const std::size_t o = 3 + k * 7;
        int first = 0, final = 0;
        if (!digits(line, o, 2, &first) || !digits(line, o + 2, 2, &final) || o + 7 > line.size() ||
            first < 1 || final < first)
          break;
        const std::string_view code = line.substr(o + 4, 3);
        const auto at = static_cast<std::size_t>(first - 1);
        const auto len = static_cast<std::size_t>(final - first + 1);
        if (code == "LAD") lad_at = at, lad_len = len;
        if (code == "LOD") lod_at = at, lod_len = len;
      }
      continue;
    }
    if (line.size() < 25 || line[0] != 'B') continue;
    int hh = 0, mm = 0, ss = 0;
    track_point p;
    if (!digits(line, 1, 2, &hh) || !digits(line, 3, 2, &mm) || !digits(line, 5, 2, &ss) ||
        hh > 23 || mm > 59 || ss > 59)
      continue;
    if (!angle(line, 7, 2, 'N', 'S', 90.0, extension_digits(line, lad_at, lad_len), &p.lat) ||
        !angle(line, 15, 3, 'E', 'W', 180.0, extension_digits(line, lod_at, lod_len), &p.lon))
      continue;
    const char validity = line[24];
    if (validity != 'A' && validity != 'V') continue;
    ++count;
    // A time more than an hour before the one before it is on the next day; a shorter step
    // back is a recorder's hiccup and stays on the same day.
    const int64_t of_day = hh * 3600 + mm * 60 + ss;
    while (last >= 0 && day + of_day < last - 3600) day += 86400;
    last = day + of_day;
    p.time = last;
    if (validity == 'A') fixes->push_back(p);
  }
  return count;
}

void drop_repeated_times(std::vector<track_point>* fixes) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < fixes->size(); ++i) {
    if (kept > 0 && (*fixes)[kept - 1].time == (*fixes)[i].time) continue;
    (*fixes)[kept++] = (*fixes)[i];
  }
  fixes->resize(kept);
}

bool looks_like_igc(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return !text.empty() && text[0] == 'A';
}

}  // namespace score
