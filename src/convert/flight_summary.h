// A look at a flight from its fix records: take-off and landing, duration, the highest
// altitudes, the altitude gain, the distance flown and the greatest distance from take-off,
// and the pressure altitude profile a barogram is drawn from. CONV-KVT prints the figures
// (--summary), DATA-KVT's flight window shows them with the barogram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

// One fix record of a flight, with its time continued past midnight.
struct track_fix {
  int64_t time;       // seconds from 00:00 of the day the recording began
  int32_t latitude;   // 1/60000 degree, north positive
  int32_t longitude;  // 1/60000 degree, east positive
  int16_t pressure_alt;
  int16_t gnss_alt;
  bool valid;  // tag 0xBF: the position and the GNSS altitude can be trusted
};

// Reads every fix record of the binary flight file f, open for binary reading at its start,
// up to the end record, its unknown records sized by its own decrypt table. A
// recorder may let the seconds of the day run on past 86400 or start again at 0 after
// midnight: a fix time more than 12 hours before the one before it is taken as the next day,
// so that the times keep their order across midnight either way. Returns false when the file
// ends before its end record (the fixes read so far are kept).
bool read_track(FILE* f, std::vector<track_fix>* fixes);

// The pilot is taken as moving while the ground speed between two valid fixes is at least
// kMovingSpeedKmh; take-off is the first fix of the first stretch of movement that lasts
// kMovingHoldS seconds or more, landing the last fix of the last such stretch. Rolling out,
// a glider on its wheels, or a position that wanders on the ground stay below.
constexpr double kMovingSpeedKmh = 30.0;
constexpr int64_t kMovingHoldS = 10;

// Radius of the sphere on which distances are measured.
constexpr double kEarthRadiusM = 6371000.0;

struct flight_summary {
  std::size_t fixes = 0;  // fix records, valid or not
  bool flown = false;     // a take-off (and so a landing) was found
  int64_t takeoff = 0;    // seconds as track_fix::time; 0 unless flown
  int64_t landing = 0;
  int max_pressure_alt = 0;  // metres, over every fix
  bool has_gnss = false;     // a valid fix exists
  int max_gnss_alt = 0;      // metres, over the valid fixes
  int gain = 0;  // metres: the largest rise of pressure altitude from a low to a later high
  double distance_m = 0;  // the great-circle legs between the valid fixes, take-off to landing
  double farthest_m = 0;  // greatest distance of a valid fix from the take-off fix, until landing
  int64_t duration() const { return landing - takeoff; }
};

// The figures of a flight from its fixes in recording order.
flight_summary summarise_track(std::span<const track_fix> fixes);

// Great-circle distance in metres between two positions in 1/60000 degree, on the sphere of
// radius kEarthRadiusM.
double great_circle_m(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2);

// The pressure altitude over the time of the recording, in columns of equal time: column i of
// n covers the seconds first + i * span / n up to the next column's, span = last - first + 1.
// Each column holds the highest and the lowest pressure altitude of its fixes, or kNoAltitude
// (in both) when none falls into it.
constexpr int kNoAltitude = -100000;
struct altitude_profile {
  int64_t first = 0;  // time of the earliest fix
  int64_t last = 0;   // time of the latest fix
  std::vector<int> highest;
  std::vector<int> lowest;
};
altitude_profile profile_track(std::span<const track_fix> fixes, int columns);

// "HH:MM:SS", the time of day (seconds modulo 24 hours).
std::string time_of_day_text(int64_t seconds);
// "H:MM:SS" (hours as many as there are).
std::string duration_text(int64_t seconds);

// "take-off HH:MM:SS, landing HH:MM:SS, duration H:MM:SS, max altitude P m (GNSS G m), gain X m,
// track D.D km, farthest F.F km" (track: the length of the legs between the fixes, not a
// contest distance); without a take-off the three times are "--:--:--", without a valid fix
// the GNSS figure is "--", and without any fix the text is "no fixes".
std::string summary_text(const flight_summary& s);
