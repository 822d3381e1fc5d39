#include "testkit/flight_sample.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "format/igc_digits.h"
#include "format/igc_tables.h"
#include "testkit/flight_writer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kUnitsPerMetreLat = 60000.0 / 111320.0;  // 1/60000 degree per metre north

// Deterministic on every standard library: only the raw engine output is used.
class sample_rng {
 public:
  explicit sample_rng(uint32_t seed) : engine_(seed) {}
  double uniform(double lo, double hi) {
    // The engine yields 0..4294967295, so the quotient stays below 1: lo can be drawn, while hi is
    // the open end.
    return lo + (hi - lo) * (static_cast<double>(engine_()) / 4294967296.0);
  }
  // For n = 0 the engine is not advanced, so such a call leaves the later draws as they were.
  uint32_t below(uint32_t n) { return n ? static_cast<uint32_t>(engine_() % n) : 0; }  // < n

 private:
  std::mt19937 engine_;
};

// The indexes are drawn with below(8) here and below(4) for the next two arrays; a change of
// length needs the same change at those calls.
const char* const kPilots[] = {"Ana Novak", "Jon Berg",    "Mira Kos",    "Tomas Ruell",
                               "Eva Lind",  "Karl Vester", "Nina Strand", "Ivo Pelc"};
const char* const kGliderTypes[] = {"SAMPLE-15", "TRAINER 2", "CLUB ONE", "OPEN 25"};
const char* const kGliderIds[] = {"S5-3012", "D-1234", "HB-987", "OE-5511"};

// The flight goes from tow to glide, then alternates between thermal and glide until final_glide
// takes over from either. From there the way leads only to landed, which is never left.
enum class phase { tow, glide, thermal, final_glide, landed };

// One fix extension or K extension value of mask bit `bit`, non-negative and within the
// characters the bit takes in an IGC line.
int32_t extension_value(int bit, double speed_ms, double heading_deg, double vario, bool flying,
                        sample_rng& rng) {
  // Three-character fields stop at 999. Wider ones stop at 32767, so the caller's cast to int16_t
  // cannot turn a value negative.
  const int width = extension_codes[bit].width;
  const int32_t max = width == 3 ? 999 : 32767;
  int32_t v;
  switch (bit) {
    case 0:  // FXA, metres
      v = static_cast<int32_t>(rng.uniform(15, 45));
      break;
    case 1:  // VXA
      v = static_cast<int32_t>(rng.uniform(20, 60));
      break;
    case 3:
    case 4:
    case 5:  // GSP, IAS, TAS in km/h
      // At 33 m/s this is 118.8 plus the draw, so 116 to 120. At standstill the draw can give -1,
      // which the lower limit below raises to 0.
      v = static_cast<int32_t>(speed_ms * 3.6 + rng.uniform(-2, 2));
      break;
    case 6:
    case 7:
    case 8:
    case 9:  // headings and tracks
      v = static_cast<int32_t>(heading_deg) % 360;
      break;
    case 13:  // ENL
      v = flying ? static_cast<int32_t>(rng.uniform(0, 40)) : 0;
      break;
    case 14:  // VAR, dm/s around 500
      // A climb of 2.5 m/s gives 525 and a sink of 1.2 m/s gives 488, so sink needs no negative
      // number.
      v = static_cast<int32_t>(500 + vario * 10);
      break;
    default:
      v = static_cast<int32_t>(rng.uniform(0, static_cast<double>(max)));
      break;
  }
  if (v < 0) v = 0;
  if (v > max) v = max;
  return v;
}

// The pilot, glider and class of the header, drawn from the lists.
header_fields sample_header(const sample_options& o, sample_rng& rng) {
  header_fields h;
  h.pilot = kPilots[rng.below(8)];
  h.glider_type = kGliderTypes[rng.below(4)];
  h.glider_id = kGliderIds[rng.below(4)];
  char cid[4];
  std::snprintf(cid, sizeof cid, "%c%c", 'A' + static_cast<char>(rng.below(26)),
                'A' + static_cast<char>(rng.below(26)));
  h.competition_id = cid;
  h.class_index = o.class_index <= 7 ? o.class_index : 7;
  h.datum = 100;
  h.fix_accuracy = static_cast<uint8_t>(20 + rng.below(30));
  h.gps_receiver = "KVT GPS 12CH";
  return h;
}

// The records before the task: start, date, identity, version, the header (as text records
// for the rsa style), the style's unknown and padding records and the extension masks.
void write_head(flight_writer& w, const sample_options& o, const header_fields& h,
                uint16_t fix_mask, uint16_t k_mask) {
  w.start(o.flight_number ? o.flight_number : 1);
  w.date(o.day, o.month, o.year);
  w.identity(o.manufacturer, o.serial);
  w.version(11, 13);
  // Class 7 has no name of its own: the class text record gives it.
  const char* const class_name = h.class_index < 7 ? competition_class[h.class_index] : "CLUB";
  if (o.style == signing_style::rsa) {
    // The same lines the converter writes for a header block, as text records.
    char line[80];
    std::snprintf(line, sizeof line, "HFFXA%03d", h.fix_accuracy);
    w.text(line);
    w.text("HFPLTPILOT:" + h.pilot);
    w.text("HFGTYGLIDERTYPE:" + h.glider_type);
    w.text("HFGIDGLIDERID:" + h.glider_id);
    w.text("HFDTM100GPSDATUM:WGS-1984       ");
    w.text("HFCIDCOMPETITIONID:" + h.competition_id);
    w.text(std::string("HFCCLCOMPETITIONCLASS:") + class_name);
    w.text("HFGPSGPS:" + h.gps_receiver);
  } else {
    w.header(h);
    if (h.class_index == 7) w.class_text(class_name);
  }
  if (!o.recorder_type.empty()) w.text("HFFTYFRTYPE:" + o.recorder_type);
  if (o.style == signing_style::none) {
    const uint8_t extra[5] = {1, 2, 3, 4, 5};
    w.unknown(0x55, extra);
  } else if (o.style == signing_style::crc && o.padding_and_unknown) {
    // One of each from the start, so that short flights hold them too: padding and an unknown
    // record of one full L UNKNOWN line (its tag and 19 bytes).
    w.padding(3);
    std::vector<uint8_t> payload(19);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(0xA0 + i);
    w.unknown(0x43, payload);
  }
  // A mask of 0 has no I or J line in IGC text, so a signing recorder writes no such record.
  if (fix_mask) w.fix_mask(fix_mask);
  if (k_mask) w.k_mask(k_mask);
}

// A place in metres east (x) and north (y) of the take-off.
struct point_m {
  double x, y;
};

// Take-off, start, two turn points of a 300 to 400 km triangle, finish, landing.
std::vector<point_m> sample_route(sample_rng& rng) {
  return {{0, 0},
          {rng.uniform(-3000, 3000), rng.uniform(2000, 5000)},
          {rng.uniform(60000, 100000), rng.uniform(40000, 80000)},
          {rng.uniform(-100000, -60000), rng.uniform(50000, 90000)},
          {rng.uniform(-3000, 3000), rng.uniform(2000, 5000)},
          {0, 0}};
}

// The declared task over the route: its points, then points of their own up to the count
// asked for; flagged 3 (first), 1 and 2 (last, also for a single point) as a signing recorder
// flags them. No task record for a count of 0.
void write_task(flight_writer& w, const sample_options& o, const std::vector<point_m>& route,
                double lon_units_per_metre, sample_rng& rng) {
  const char* const names[6] = {"TAKEOFF", "START", "TP1", "TP2", "FINISH", "LANDING"};
  task_fields t;
  // A time of day beside its date, a quarter of an hour before the first fix.
  t.declaration_time = igc_digits::time_of_day(
      static_cast<int32_t>((static_cast<int64_t>(o.start_time) - 900 + 86400) % 86400));
  t.declaration_date = {o.day, o.month, static_cast<uint8_t>(o.year % 100)};
  t.flight_date = t.declaration_date;
  t.task_number = 1;
  t.turnpoint_count = 2;
  const size_t points = o.task_points > 12 ? 12 : o.task_points;
  for (size_t i = 0; i < points; ++i) {
    task_point p;
    const point_m m = i < 6 ? route[i] : point_m{rng.uniform(-9e4, 9e4), rng.uniform(-9e4, 9e4)};
    p.latitude = o.start_latitude + static_cast<int32_t>(std::lround(m.y * kUnitsPerMetreLat));
    p.longitude = o.start_longitude + static_cast<int32_t>(std::lround(m.x * lon_units_per_metre));
    p.name = i < 6 ? names[i] : "TP" + std::to_string(i - 1);
    p.flag = i + 1 == points ? 2 : i == 0 ? 3 : 1;
    t.points.push_back(p);
  }
  if (points > 0) w.task(t);
}

// The glider over the flight: towed up, gliding from turn point to turn point, circling in
// thermals, a final glide and the landing.
struct flight_model {
  double ground = 0;
  double x = 0, y = 0, alt = 0, heading = 0;
  double speed = 0, vario = 0;
  phase ph = phase::tow;
  double thermal_top = 0, climb = 0, turn_rate = 0, glide_floor = 0;
  std::size_t target = 1;
  uint32_t ground_roll = 0;
  uint32_t tow_end = 0;

  flight_model(uint32_t duration, sample_rng& rng) {
    ground = 480 + rng.uniform(0, 200);
    alt = ground;
    heading = rng.uniform(0, 360);
    ground_roll = duration > 120 ? 30 : 0;
    tow_end = ground_roll + std::min<uint32_t>(480, duration / 6);
  }

  // The phase of second i, left seconds before the end; a thermal is marked in the stream.
  void change_phase(uint32_t i, uint32_t left, flight_writer& w, sample_rng& rng) {
    if (ph == phase::tow && i >= tow_end) {
      ph = phase::glide;
      glide_floor = ground + rng.uniform(700, 1000);
    }
    if (ph != phase::landed && ph != phase::tow && ph != phase::final_glide &&
        (alt - ground) / 1.2 + 60 >= left) {
      ph = phase::final_glide;
    }
    if (ph == phase::glide && alt < glide_floor) {
      ph = phase::thermal;
      thermal_top = ground + rng.uniform(1500, 2300);
      climb = rng.uniform(1.0, 3.5);
      turn_rate = (rng.below(2) ? 1 : -1) * 360.0 / rng.uniform(18, 26);
      w.text("LKVTTHERMAL");
    }
    if (ph == phase::thermal && alt >= thermal_top) {
      ph = phase::glide;
      glide_floor = ground + rng.uniform(600, 1000);
    }
    if (ph == phase::final_glide && alt <= ground) {
      alt = ground;
      ph = phase::landed;
    }
  }

  // The motion of dt seconds from second i, towards the route's next point.
  void move(uint32_t i, double dt, const std::vector<point_m>& route, sample_rng& rng) {
    const double dx_t = route[target].x - x, dy_t = route[target].y - y;
    const double bearing = std::fmod(std::atan2(dx_t, dy_t) * 180.0 / kPi + 360.0, 360.0);
    switch (ph) {
      case phase::tow:
        speed = i < ground_roll ? i * 1.0 : 33;
        vario = i < ground_roll ? 0 : 2.5 + rng.uniform(-0.3, 0.3);
        break;
      case phase::glide:
      case phase::final_glide:
        if (std::hypot(dx_t, dy_t) < 400 && target + 1 < route.size()) ++target;
        heading += std::clamp(std::remainder(bearing - heading, 360.0), -3.0 * dt, 3.0 * dt);
        speed = 30 + rng.uniform(-2, 6);
        vario = -(0.9 + rng.uniform(0, 0.6));
        break;
      case phase::thermal:
        heading += turn_rate * dt;
        speed = 24 + rng.uniform(-1, 1);
        vario = climb + rng.uniform(-0.8, 0.8);
        break;
      case phase::landed:
        speed = speed > 1 ? speed * 0.8 : 0;
        vario = 0;
        break;
    }
    heading = std::fmod(heading + 360.0, 360.0);
    x += speed * dt * std::sin(heading * kPi / 180.0);
    y += speed * dt * std::cos(heading * kPi / 180.0);
    alt += vario * dt;
    if (alt < ground) alt = ground;
  }

  // The extension values of the bits of mask, in the order of the bits.
  template <typename T>
  void extensions(uint16_t mask, std::vector<T>& values, sample_rng& rng) const {
    size_t k = 0;
    for (int bit = 0; bit < 16; ++bit)
      if (mask & (1u << bit))
        values[k++] =
            static_cast<T>(extension_value(bit, speed, heading, vario, ph != phase::landed, rng));
  }
};

// The crc style's padding runs and unknown records among the fixes, now and then; the
// unknown records are counted in *unknown_records, at most 8 in a flight.
void write_crc_extras(flight_writer& w, int* unknown_records, sample_rng& rng) {
  if (rng.below(97) == 0) w.padding(1 + rng.below(40));
  if (*unknown_records < 8 && rng.below(1500) == 0) {
    // A record kind the converter does not know, its length (one per tag) in the decrypt
    // table: none, short, one L UNKNOWN line exactly, just over one, two and more.
    static constexpr uint8_t kLengths[8] = {0, 3, 19, 20, 39, 7, 12, 45};
    const uint32_t kind = rng.below(8);
    const auto tag = static_cast<uint8_t>(0x41 + kind);
    std::vector<uint8_t> payload(kLengths[kind]);
    for (uint8_t& b : payload) b = static_cast<uint8_t>(rng.below(256));
    w.unknown(tag, payload);
    ++*unknown_records;
  }
}

// The pilot event of the flight at the fix of time `time`: an E line as a text record for
// the rsa style, else an event record.
void write_event(flight_writer& w, bool rsa, int32_t time) {
  if (rsa) {
    char line[32];
    // The time of day, as the converter writes times past midnight.
    const int32_t day_time = igc_digits::time_of_day(time);
    std::snprintf(line, sizeof line, "E%02d%02d%02dPEV", day_time / 3600, day_time % 3600 / 60,
                  day_time % 60);
    w.text(line);
  } else {
    w.event("PEV");
  }
}

// The fixes of the flight, one per step, with their events, extensions, K records and the
// style's extra records; counted and kept in *out.
void write_fixes(flight_writer& w, const sample_options& o, const std::vector<point_m>& route,
                 double lon_units_per_metre, uint16_t fix_mask, uint16_t k_mask, sample_rng& rng,
                 sample_flight* out) {
  const uint32_t duration = o.duration_s;
  flight_model model(duration, rng);
  const uint32_t step = o.fix_interval_s ? o.fix_interval_s : 1;
  const double dt = step;  // seconds of the flight model per fix
  const bool crc_extras = o.style == signing_style::crc && o.padding_and_unknown;
  int unknown_records = 1;
  uint32_t next_event = duration / 4;
  std::vector<int16_t> fix_values(count_extensions(fix_mask));
  std::vector<uint16_t> k_values(count_extensions(k_mask));

  for (uint32_t i = 0; i < duration; i += step) {
    // The recorder's count: on past midnight, or from 0 again for a clock that starts again.
    const int64_t count = static_cast<int64_t>(o.start_time) + i;
    const auto time =
        static_cast<int32_t>(o.clock == recorder_clock::starts_again ? count % 86400 : count);
    model.change_phase(i, duration - i, w, rng);
    model.move(i, dt, route, rng);

    sample_fix f;
    f.time = time;
    f.latitude = o.start_latitude + static_cast<int32_t>(std::lround(model.y * kUnitsPerMetreLat));
    f.longitude =
        o.start_longitude + static_cast<int32_t>(std::lround(model.x * lon_units_per_metre));
    f.gnss_alt = static_cast<int16_t>(std::lround(model.alt));
    f.pressure_alt = static_cast<int16_t>(std::lround(model.alt - 25 + rng.uniform(-2, 2)));
    f.validity = 'A';

    if (i <= next_event && next_event < i + step && model.ph != phase::landed) {
      write_event(w, o.style == signing_style::rsa, time);
      ++out->event_count;
      next_event += duration / 4;
    }
    const std::size_t before = w.stream().size();
    w.fix(true, f.time, f.latitude, f.longitude, f.pressure_alt, f.gnss_alt);
    if (w.stream().size() - before > 1 + LEN_FIX) ++out->origin_count;
    if (!fix_values.empty()) {
      model.extensions(fix_mask, fix_values, rng);
      w.fix_extension(fix_values);
    }
    if (o.k_interval_s && !k_values.empty() && i / step % o.k_interval_s == 0) {
      model.extensions(k_mask, k_values, rng);
      w.k_data(0, k_values);
      ++out->k_count;
    }
    if (o.style == signing_style::none && rng.below(997) == 0) w.padding(1 + rng.below(16));
    if (crc_extras) write_crc_extras(w, &unknown_records, rng);

    if (out->fix_count == 0) out->first_fix = f;
    out->last_fix = f;
    ++out->fix_count;
    if (o.keep_fixes) out->fixes.push_back(f);
  }
}

}  // namespace

sample_flight generate_sample_flight(const sample_options& o) {
  sample_rng rng(o.seed);
  flight_writer w;
  sample_flight out;
  // Mask bit 15 is never set in a sample (the IGC verifier cannot rebuild it).
  const uint16_t fix_mask = static_cast<uint16_t>(o.fix_mask & 0x7FFF);
  const uint16_t k_mask = static_cast<uint16_t>(o.k_mask & 0x7FFF);
  write_head(w, o, sample_header(o, rng), fix_mask, k_mask);
  const double lon_units_per_metre =
      kUnitsPerMetreLat / std::cos(o.start_latitude / 60000.0 * kPi / 180.0);
  const std::vector<point_m> route = sample_route(rng);
  write_task(w, o, route, lon_units_per_metre, rng);
  w.text("LKVTSAMPLE FLIGHT");
  write_fixes(w, o, route, lon_units_per_metre, fix_mask, k_mask, rng, &out);
  out.stream = std::move(w.stream());
  out.decrypt = w.decrypt_table();
  return out;
}

std::vector<uint8_t> unsigned_sample_file(const sample_options& options) {
  const sample_flight s = generate_sample_flight(options);
  return finish_flight(s.stream, s.decrypt);
}
