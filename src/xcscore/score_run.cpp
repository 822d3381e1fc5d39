/*
 * Scores flight files named on the command line and writes one line for each, as text or JSON. run
 * goes through the whole argument list before any file is opened, then calls score_file per name.
 * That calls load, which picks a reader by the file's first bytes and leaves fixes ready for the
 * scorer. The score's turnpoints are indices into those same fixes, so the track must stay
 * unchanged from scoring until its line is written.
 */
#include "xcscore/score_run.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/filout.h"
#include "common/shown.h"
#include "common/version.h"
#include "convert/flight_summary.h"
#include "format/recognise.h"
#include "format/record_walk.h"
#include "score/flight_score.h"
#include "score/track_read.h"
#include "score/xcontest.h"

namespace xcscore {
namespace {

struct file_closer {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Only the IGC branch of load fills date; a binary file leaves it at its default.
struct loaded_track {
  std::vector<score::track_point> fixes;
  score::flight_date date;
};

// The whole file, or false when it cannot be read.
bool read_all(FILE* f, std::string* text) {
  char buffer[65536];
  // fread returns 0 both at the end and on an error, so only ferror tells a whole file from a
  // broken read.
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, got);
  return !std::ferror(f);
}

file_outcome load(const std::string& path, loaded_track* track) {
  const std::unique_ptr<FILE, file_closer> f(std::fopen(path.c_str(), "rb"));
  if (!f) return file_outcome::unreadable;
  uint8_t head[8] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, f.get());
  if (recognise_bytes(head, got) == FILE_TYPE_BINARY) {
    // The reader needs the file from its start, and rewind also clears the error flag, so the test
    // below sees only errors of read_track.
    std::rewind(f.get());
    std::vector<track_fix> fixes;
    read_track(f.get(), &fixes);  // a file cut short still scores the fixes it holds
    if (std::ferror(f.get())) return file_outcome::unreadable;
    track->fixes = score::scoring_track(fixes);
  } else {
    // The bytes already taken go in front and read_all appends the rest, so this branch needs no
    // seek. The error flag stays set, so a failed first read is reported here too.
    std::string text(reinterpret_cast<const char*>(head), got);
    if (!read_all(f.get(), &text)) return file_outcome::unreadable;
    if (!score::looks_like_igc(text)) return file_outcome::not_flight_file;
    score::read_igc_fixes(text, &track->fixes, &track->date);
    score::prepare_track(&track->fixes);
  }
  return file_outcome::scored;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, int m, int d) {
  // Years run from March, which puts the leap day last. For 2024-03-01: era 5, yoe 24, doy 0, doe
  // 8766, so 730485 + 8766 - 719468 = 19783.
  y -= m <= 2;
  // Division truncates toward zero; the 399 makes it round down for negative years, which keeps
  // yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// "YYYY-MM-DDTHH:MM:SSZ" when the flight's date is known, else "HH:MM:SS" (UTC).
std::string time_text(int64_t t, const score::flight_date& date) {
  if (date.year == 0) return time_of_day_text(t);
  // Adding the seconds before formatting carries t past midnight into the date: 90000 gives
  // 01:00:00 on the next day.
  return utc_text(days_from_civil(date.year, date.month, date.day) * 86400 + t, true);
}

}  // namespace

file_outcome score_file(const std::string& path, bool json, FILE* out) {
  loaded_track track;
  const file_outcome outcome = load(path, &track);
  if (outcome != file_outcome::scored) {
    const char* what = outcome == file_outcome::unreadable ? "cannot be read" : "not a flight file";
    if (json) {
      nlohmann::ordered_json j;
      j["file"] = path;
      j["error"] = what;
      // A path need not be valid UTF-8, on which a strict dump would throw; replace substitutes
      // the bad bytes. The indent of -1 keeps the object on one line.
      std::fprintf(
          out, "%s\n",
          j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    } else {
      std::fprintf(out, "%s: %s\n", shown(path).c_str(), what);
    }
    return outcome;
  }
  const auto start = std::chrono::steady_clock::now();
  const score::xc_score s = score::score_xcontest(track.fixes);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!json) {
    std::fprintf(out, "%s: %s\n", shown(path).c_str(), score::score_text(s).c_str());
    return outcome;
  }
  using nlohmann::ordered_json;
  ordered_json j;
  j["file"] = path;
  j["type"] = score::type_name(s.type);
  j["code"] = score::type_code(s.type);
  j["distance"] = s.distance_km;
  j["points"] = s.points;
  j["multiplier"] = score::type_multiplier(s.type);
  j["optimal"] = s.optimal;
  ordered_json tps = ordered_json::array();
  // Without fixes no index is valid, so the array stays empty.
  if (!track.fixes.empty())
    for (std::size_t i : s.turnpoints) {
      const score::track_point& p = track.fixes[i];
      ordered_json t;
      t["time"] = time_text(p.time, track.date);
      t["latitude"] = std::round(p.lat * 1e6) / 1e6;
      t["longitude"] = std::round(p.lon * 1e6) / 1e6;
      tps.push_back(t);
    }
  j["turnpoints"] = tps;
  // A free flight has no closing distance, so the key stays but holds null.
  j["closing"] = s.type == score::flight_type::free_flight ? ordered_json(nullptr)
                                                           : ordered_json(s.closing_km);
  j["seconds"] = std::round(seconds * 1e4) / 1e4;
  std::fprintf(out, "%s\n", j.dump(-1, ' ', false, ordered_json::error_handler_t::replace).c_str());
  return outcome;
}

int run(const std::vector<std::string>& args, FILE* out, FILE* err) {
  bool json = false;
  std::vector<std::string> files;
  bool options = true;
  for (const std::string& a : args) {
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "--help" || a == "-h")) {
      std::fputs(
          "Usage: kvt-score [--json] FILE...\n"
          "The cross-country score of each flight file (binary flight files of this recorder,\n"
          "IGC files of any maker) under the XContest rules: the best of a free flight over\n"
          "three turnpoints and the free, FAI, closed free and closed FAI triangles, found by\n"
          "a complete search. One line per file, \"NAME: TYPE D.DD km, P.PP points (XContest)\";\n"
          "--json writes a JSON line per file instead.\n"
          "Exit status: 0 every file scored, 1 a file was not a flight file or could not be\n"
          "read, 2 a wrong command line.\n",
          out);
      return 0;
    } else if (options && a == "--version") {
      std::fputs("kvt-score " KVT_VERSION "\n", out);
      return 0;
    } else if (options && a == "--json") {
      json = true;
    } else if (options && a.size() > 1 && a[0] == '-') {
      std::fprintf(err, "kvt-score: unknown option %s\nUsage: kvt-score [--json] FILE...\n",
                   shown(a).c_str());
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::fputs("Usage: kvt-score [--json] FILE...\n", err);
    return 2;
  }
  int status = 0;
  // A failed file only sets the status; the remaining ones are still scored.
  for (const std::string& f : files)
    if (score_file(f, json, out) != file_outcome::scored) status = 1;
  std::fflush(out);
  return status;
}

}  // namespace xcscore
