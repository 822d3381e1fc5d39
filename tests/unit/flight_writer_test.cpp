/*
 * Checks flight_writer and the sample flight generator by reading their output back. walk_file
 * runs the record walker over a finished file and gathers the rebuilt fixes, the tags in file
 * order and a few running figures in a walked, which the tests compare with what was written. The
 * last two tests look at the generator alone: equal options must give equal bytes, and the
 * altitudes must look like a flight.
 */
#include "testkit/flight_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "testkit/flight_sample.h"

namespace {

struct walked {
  std::vector<sample_fix> fixes;
  std::vector<uint8_t> tags;
  // Starts true and is cleared by the first fix that lacks its extension, so it also holds for a
  // file without fixes.
  bool fix_ext_after_every_fix = true;
  // Stays at -1 if no K record is met, which lets a test tell that case from an offset of 0.
  int max_k_offset = -1;
  uint16_t fix_mask = 0, k_mask = 0;
  bool ended = false;
};

// Walks a complete file the way the readers do and collects what they would rebuild.
walked walk_file(std::vector<uint8_t> bytes) {
  walked out;
  // The stream reads straight from the vector's memory, so bytes must stay alive and unchanged
  // until fclose.
  FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  flight_info info;
  read_init(f, &info, FILE_TYPE_BINARY);
  walk_state st;
  walk_start(&st, padding_mode::each_byte);
  walk_record rec;
  bool expect_ext = false;
  while (walk_next(f, &st, &rec)) {
    EXPECT_TRUE(rec.complete);
    out.tags.push_back(rec.tag);
    // The flag was set by the record before this one: an extension has to follow its fix directly,
    // with no other record between.
    if (expect_ext && rec.tag != TAG_FIX_EXT) out.fix_ext_after_every_fix = false;
    expect_ext = false;
    if (rec.tag == TAG_FIX_VALID || rec.tag == TAG_FIX_INVALID) {
      out.fixes.push_back({st.fix.time, st.fix.latitude, st.fix.longitude, st.fix.pressure_alt,
                           st.fix.gnss_alt, st.fix.validity});
      // Depends on the mask in force at this fix; with no extension fields selected, none is
      // expected.
      expect_ext = st.fix_ext_count != 0;
    }
    if (rec.tag == TAG_K_DATA) out.max_k_offset = std::max<int>(out.max_k_offset, rec.payload()[0]);
    // Masks are merged over the whole walk, so a bit that was set only for a while still shows up.
    out.fix_mask |= st.fix_mask;
    out.k_mask |= st.k_mask;
    if (rec.tag == TAG_END) {
      // Only an end record sets this; a walk that merely runs out of records leaves it false.
      out.ended = true;
      break;
    }
  }
  std::fclose(f);
  return out;
}

bool has(const walked& w, uint8_t tag) {
  return std::find(w.tags.begin(), w.tags.end(), tag) != w.tags.end();
}

}  // namespace

TEST(FlightWriter, FixReEmitsOriginBeforeOffsetsOverflow) {
  flight_writer w;
  w.fix(true, 1000, 0, 0, 0, 0);                   // first fix: origin
  w.fix(true, 1000 + 65535, 32767, -32768, 0, 0);  // still fits
  w.fix(true, 1000 + 65536, 0, 0, 0, 0);           // time offset too large
  w.fix(true, 1000 + 65537, 32768, 0, 0, 0);       // latitude difference too large
  w.fix(true, 1000 + 65537, 32768, 0, 0, 0);
  w.fix(true, 1000 + 65536, 32768, 0, 0, 0);  // time before the origin
  w.end();
  const walked r = walk_file(w.file());
  // The first fix sets an origin at 1000, and the second, 65535 s later, still fits. The third is
  // 65536 s away and moves the origin to 66536. The fourth is 32768 units of latitude off and
  // starts another at 66537, which the fifth shares. The sixth lies one second before that origin
  // and needs the fourth.
  EXPECT_EQ(std::count(r.tags.begin(), r.tags.end(), TAG_ORIGIN), 4);
  ASSERT_EQ(r.fixes.size(), 6u);
  EXPECT_EQ(r.fixes[1].time, 66535);
  EXPECT_EQ(r.fixes[1].longitude, -32768);
  EXPECT_EQ(r.fixes[3].latitude, 32768);
  EXPECT_EQ(r.fixes[5].time, 66536);
}

TEST(FlightWriter, SampleFlightsRebuildExactlyAndFollowTheirStyle) {
  for (signing_style style : {signing_style::none, signing_style::rsa, signing_style::crc}) {
    sample_options o;
    o.seed = 42;
    o.duration_s = 4 * 3600;
    o.style = style;
    o.flight_number = 0;  // raised to 1
    o.fix_mask = 0xA001;  // bit 15 is dropped
    o.k_interval_s = 30;
    const sample_flight s = generate_sample_flight(o);
    SCOPED_TRACE(static_cast<int>(style));
    // One fix a second: 4 * 3600 s give 14400 fixes.
    EXPECT_EQ(s.fix_count, o.duration_s);
    EXPECT_GT(s.origin_count, 1u);  // four hours at glide speed leave one origin's reach
    EXPECT_EQ(s.event_count, 3u);
    const walked r = walk_file(finish_flight(s.stream, s.decrypt));
    ASSERT_TRUE(r.ended);
    ASSERT_EQ(r.fixes.size(), s.fixes.size());
    for (size_t i = 0; i < s.fixes.size(); ++i) {
      ASSERT_EQ(r.fixes[i].time, s.fixes[i].time) << i;
      ASSERT_EQ(r.fixes[i].latitude, s.fixes[i].latitude) << i;
      ASSERT_EQ(r.fixes[i].longitude, s.fixes[i].longitude) << i;
      ASSERT_EQ(r.fixes[i].gnss_alt, s.fixes[i].gnss_alt) << i;
      ASSERT_EQ(r.fixes[i].pressure_alt, s.fixes[i].pressure_alt) << i;
    }
    EXPECT_TRUE(r.fix_ext_after_every_fix);
    // The mask asked for was 0xA001, so bit 15 would show here if it had been passed on.
    EXPECT_EQ(r.fix_mask & 0x8000, 0);
    EXPECT_EQ(r.k_mask & 0x8000, 0);
    EXPECT_GE(r.max_k_offset, 0);
    EXPECT_LT(r.max_k_offset, 128);
    EXPECT_EQ(s.stream[9], 1);  // flight number
    EXPECT_EQ(r.tags[0], TAG_START);
    EXPECT_EQ(r.tags[1], TAG_DATE);
    EXPECT_EQ(r.tags[2], TAG_IDENTITY);
    EXPECT_TRUE(has(r, TAG_TASK));
    // The rsa style must hold none of these three record types, although its event_count is 3 like
    // that of the other styles.
    const bool binary_header = style != signing_style::rsa;
    EXPECT_EQ(has(r, TAG_HEADER), binary_header);
    EXPECT_EQ(has(r, TAG_CLASS_TEXT), binary_header);
    EXPECT_EQ(has(r, TAG_EVENT), binary_header);
    EXPECT_EQ(has(r, TAG_PADDING), style == signing_style::none);
    EXPECT_EQ(has(r, 0x55), style == signing_style::none);  // the unknown record
    // finish_flight adds no signature record, whichever style was chosen.
    EXPECT_FALSE(has(r, TAG_RSA_SIGNATURE) || has(r, TAG_CRC_SIGNATURE));
  }
}

TEST(FlightWriter, SamplesAreDeterministicAndSeedsDiffer) {
  sample_options o;
  o.duration_s = 900;
  const auto a = unsigned_sample_file(o);
  EXPECT_EQ(a, unsigned_sample_file(o));
  // The seed is the only option changed, so the difference in bytes comes from it alone.
  o.seed = 2;
  EXPECT_NE(a, unsigned_sample_file(o));
}

TEST(FlightWriter, SampleFlightClimbsAndGlides) {
  sample_options o;
  o.duration_s = 3 * 3600;
  const sample_flight s = generate_sample_flight(o);
  int16_t top = 0;
  int climbs = 0;  // one-minute spans with a gain of over 60 m after the launch
  // Indexes stand for seconds, as there is one fix a second; starting at 900 skips the first 15
  // minutes. The bound keeps fixes[i + 60] inside the vector.
  for (size_t i = 900; i + 60 < s.fixes.size(); i += 60) {
    top = std::max(top, s.fixes[i].gnss_alt);
    if (s.fixes[i + 60].gnss_alt - s.fixes[i].gnss_alt > 60) ++climbs;
  }
  // top is taken from one fix a minute, so it can lie a little below the true highest altitude.
  EXPECT_GT(top - s.first_fix.gnss_alt, 800);
  EXPECT_GT(climbs, 5);
  EXPECT_LT(std::abs(s.last_fix.gnss_alt - s.first_fix.gnss_alt), 5);  // landed at the field
}
