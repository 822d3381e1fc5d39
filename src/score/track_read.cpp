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
// hemisphere letter, in degrees.
bool angle(std::string_view s, std::size_t at, std::size_t degree_digits, char plus, char minus,
           double limit, double* out) {
  int deg = 0, thousandths = 0;
  if (!digits(s, at, degree_digits, &deg) || !digits(s, at + degree_digits, 5, &thousandths))
    return false;
  const std::size_t h = at + degree_digits + 5;
  if (h >= s.size() || (s[h] != plus && s[h] != minus)) return false;
  if (thousandths >= 60000) return false;
  const double v = deg + thousandths / 60000.0;
  if (v > limit) return false;
  *out = s[h] == minus ? -v : v;
  return true;
}

}  // namespace

std::size_t read_igc_fixes(std::string_view text, std::vector<track_point>* fixes,
                           flight_date* date) {
  std::size_t count = 0;
  int64_t day = 0, last = -1;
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
    if (line.size() < 25 || line[0] != 'B') continue;
    int hh = 0, mm = 0, ss = 0;
    track_point p;
    if (!digits(line, 1, 2, &hh) || !digits(line, 3, 2, &mm) || !digits(line, 5, 2, &ss) ||
        hh > 23 || mm > 59 || ss > 59)
      continue;
    if (!angle(line, 7, 2, 'N', 'S', 90.0, &p.lat) || !angle(line, 15, 3, 'E', 'W', 180.0, &p.lon))
      continue;
    const char validity = line[24];
    if (validity != 'A' && validity != 'V') continue;
    ++count;
    const int64_t of_day = hh * 3600 + mm * 60 + ss;
    if (last >= 0 && of_day < last) day += 86400;
    last = of_day;
    p.time = day + of_day;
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
