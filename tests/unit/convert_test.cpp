#include "convert/convert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testkit/flight_writer.h"

namespace {

struct result {
  uint16_t code;
  std::string igc;
  std::vector<int32_t> progress;
};

std::vector<int32_t>* g_progress = nullptr;
void record_progress(int32_t pos) { g_progress->push_back(pos); }

result convert_bytes(const std::vector<uint8_t>& bytes) {
  result r;
  std::vector<uint8_t> copy(bytes);
  copy.push_back(0);  // fmemopen needs a non-empty buffer
  FILE* in = fmemopen(copy.data(), bytes.empty() ? 1 : bytes.size(), "rb");
  if (bytes.empty()) std::fgetc(in);
  char* text = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&text, &len);
  g_progress = &r.progress;
  r.code = convert_kvt2igc(in, out, record_progress);
  std::fclose(out);
  std::fclose(in);
  r.igc.assign(text, len);
  std::free(text);
  return r;
}

// start, date and identity: the three records every file begins with.
flight_writer opening(uint8_t flight = 3) {
  flight_writer w;
  w.start(flight);
  w.date(15, 7, 1995);
  w.identity("KVT", 123);
  return w;
}

const char* const kOpening = "AKVT00123FLIGHT:3\r\nHFDTE150795\r\n";

std::string convert_writer(flight_writer& w, bool with_end = true) {
  if (with_end) w.end();
  return convert_bytes(w.file()).igc;
}

}  // namespace

TEST(Convert, MinimalFileWithHeaderGivesHeaderBlockAndEndCode) {
  flight_writer w = opening();
  header_fields h;
  h.pilot = "Jan Novak";
  h.glider_type = "SAMPLE-15";
  h.glider_id = "S5-3012";
  h.competition_id = "XY";
  h.class_index = 1;
  h.datum = 100;
  h.fix_accuracy = 7;
  h.gps_receiver = "RECEIVER 12";
  w.header(h);
  w.end();
  const result r = convert_bytes(w.file());
  EXPECT_EQ(r.code, CONVERT_END_RECORD);
  EXPECT_EQ(r.igc, std::string(kOpening) +
                       "HFFXA007\r\n"
                       "HFPLTPILOT:Jan Novak\r\n"
                       "HFGTYGLIDERTYPE:SAMPLE-15\r\n"
                       "HFGIDGLIDERID:S5-3012\r\n"
                       "HFDTM100GPSDATUM:WGS-1984       \r\n"
                       "HFCIDCOMPETITIONID:XY\r\n"
                       "HFCCLCOMPETITIONCLASS:15-METER\r\n"
                       "HFGPSGPS:RECEIVER 12\r\n");
}

TEST(Convert, ClassTextAndDatumEdgesStayInsideTheTables) {
  struct row {
    uint8_t class_index;
    uint8_t datum;
    bool class_text_before_header;
    const char* datum_line;
    const char* class_line;  // nullptr: no header block at all
  };
  const row rows[] = {
      {7, 255, false, "HFDTM255GPSDATUM:UNKNOWN\r\n", "HFCCLCOMPETITIONCLASS:CLUB\r\n"},
      {9, 150, false, "HFDTM150GPSDATUM:UNKNOWN\r\n", "HFCCLCOMPETITIONCLASS:\r\n"},
      {255, 102, false, "HFDTM102GPSDATUM:CH-1903        \r\n", "HFCCLCOMPETITIONCLASS:\r\n"},
      {6, 0, false, "HFDTM000GPSDATUM:ADINDAN        \r\n", "HFCCLCOMPETITIONCLASS:MOTOR_GL\r\n"},
      {7, 100, true, nullptr, nullptr},  // class text before any header: nothing
  };
  for (const row& c : rows) {
    flight_writer w = opening();
    header_fields h;
    h.class_index = c.class_index;
    h.datum = c.datum;
    if (c.class_text_before_header) w.class_text("CLUB");
    w.header(h);
    if (!c.class_text_before_header && c.class_index == 7) w.class_text("CLUB");
    const std::string igc = convert_writer(w);
    SCOPED_TRACE(int(c.class_index));
    if (!c.class_line) {
      EXPECT_EQ(igc, kOpening);
      continue;
    }
    EXPECT_NE(igc.find(c.datum_line), std::string::npos) << igc;
    EXPECT_NE(igc.find(c.class_line), std::string::npos) << igc;
  }
}

TEST(Convert, ExtensionsFixesAndKLines) {
  flight_writer w = opening();
  w.fix_mask(0x2001);  // FXA, ENL
  w.k_mask(0x0004);    // RPM
  w.origin(12 * 3600, 0, 0);
  w.fix_offsets(true, 0, 12345, 6789, 512, -12);
  const int16_t ext[] = {12, 5};
  w.fix_extension(ext);
  const uint16_t k[] = {2500};
  w.k_data(10, k);
  const int16_t neg[] = {-5, 999};
  w.fix_offsets(false, 1, -1, -1, -1, 0);
  w.fix_extension(neg);
  w.fix_mask(0);  // no more fix extensions: a fix is a complete line
  w.fix_offsets(true, 2, 0, 0, 0, 0);
  EXPECT_EQ(convert_writer(w), std::string(kOpening) +
                                   "I023638FXA3941ENL\r\n"
                                   "J010812RPM\r\n"
                                   "LKVTORIGIN1200000000000N00000000E\r\n"
                                   "B1200000012345N00006789EA00512-0012012005\r\n"
                                   "K12001002500\r\n"
                                   "B1200010000001S00000001WV-000100000-05999\r\n"
                                   "B1200020000000N00000000EA0000000000\r\n");
}

TEST(Convert, MaskWithEveryBitGivesPositionsAndCodes) {
  flight_writer w = opening();
  w.fix_mask(0xFFFF);
  w.k_mask(0x8000);
  const std::string igc = convert_writer(w);
  EXPECT_NE(igc.find("I163638FXA3941VXA4246RPM4751GSP5256IAS5761TAS6264HDM6567HDT6870TRM"
                     "7173TRT7478TEN7981WDI8286WVE8789ENL9092VAR9395XX3\r\n"),
            std::string::npos)
      << igc;
  EXPECT_NE(igc.find("J010810XX3\r\n"), std::string::npos) << igc;
}

TEST(Convert, OriginTimesAndCoordinates) {
  flight_writer w;  // an origin before the identity record carries "???"
  w.origin(86000, -1, -(179 * 60000 + 59999));
  // 86000 + 65535 = 151535 s: 18:05:35 on the next day, written as the time of day.
  w.fix_offsets(true, 65535, 0, 0, 0, 0);
  flight_writer v;
  v.fix_offsets(true, 3661, 100, -200, 0, 0);  // before any origin: origin zero
  EXPECT_EQ(convert_writer(w),
            "L???ORIGIN2353200000001S17959999W\r\nB1805350000001S17959999WA0000000000\r\n");
  EXPECT_EQ(convert_writer(v), "B0101010000100N00000200WA0000000000\r\n");
}

// Every time of day made from a record's seconds wraps at midnight: fixes, K lines and the E
// lines of event records. The L ORIGIN line keeps the recorder's count, and the task
// declaration its time beside its own date.
TEST(Convert, TimesOfDayWrapAtMidnight) {
  flight_writer w = opening();
  const uint16_t rpm[] = {2500};
  w.k_mask(0x0004);
  w.origin(86390, 0, 0);
  w.fix_offsets(true, 9, 0, 0, 1, 2);  // 23:59:59
  w.k_data(3, rpm);                    // 00:00:02
  w.event("PEV");
  w.fix_offsets(true, 10, 0, 0, 1, 2);  // 00:00:00
  w.origin(2 * 86400 + 3600, 0, 0);     // two days on: 49:00:00
  EXPECT_EQ(convert_writer(w), std::string(kOpening) +
                                   "J010812RPM\r\n"
                                   "LKVTORIGIN2359500000000N00000000E\r\n"
                                   "B2359590000000N00000000EA0000100002\r\n"
                                   "K00000202500\r\n"
                                   "E000000PEV\r\n"
                                   "B0000000000000N00000000EA0000100002\r\n"
                                   "LKVTORIGIN4900000000000N00000000E\r\n");
}

TEST(Convert, EventsTextsAndPadding) {
  flight_writer w = opening();
  w.origin(3600, 0, 0);
  w.event("PEVFIRST");
  w.event("PEV");  // replaces the first
  w.text("LKVTHELLO");
  w.padding(1000);
  w.fix(true, 3605, 0, 0, 1, 2);
  w.fix(true, 3606, 0, 0, 1, 2);
  const std::string igc = convert_writer(w);
  EXPECT_EQ(igc, std::string(kOpening) +
                     "LKVTORIGIN0100000000000N00000000E\r\n"
                     "LKVTHELLO\r\n"
                     "E010005PEV\r\n"
                     "B0100050000000N00000000EA0000100002\r\n"
                     "B0100060000000N00000000EA0000100002\r\n");
  // The padding run changes nothing.
  flight_writer u = opening();
  u.origin(3600, 0, 0);
  u.event("PEV");
  u.text("LKVTHELLO");
  u.fix(true, 3605, 0, 0, 1, 2);
  u.fix(true, 3606, 0, 0, 1, 2);
  EXPECT_EQ(convert_writer(u), igc);
}

TEST(Convert, VersionAndTaskLines) {
  flight_writer w = opening();
  w.version(11, 25);
  task_fields t;
  t.declaration_time = 9 * 3600 + 30 * 60 + 5;
  t.declaration_date = {14, 7, 95};
  t.flight_date = {15, 7, 95};
  t.task_number = 3;
  t.turnpoint_count = -1;
  t.points.push_back({true, 46 * 60000 + 1, 14 * 60000 + 2, "HOME"});
  t.points.push_back({false, 1, 1, "ABSENT"});
  t.points.push_back({true, -60000, -120000, "SOUTHWEST"});  // name cut to 8 characters
  w.task(t);
  EXPECT_EQ(convert_writer(w), std::string(kOpening) +
                                   "HFRFWFIRMWAREVERSION:2.5\r\n"
                                   "HFRHWHARDWAREVERSION:1.1\r\n"
                                   "C1407950930051507950003-1\r\n"
                                   "C4600001N01400002EHOME\r\n"
                                   "C0100000S00200000WSOUTHWES\r\n");
}

TEST(Convert, SignatureLines) {
  std::vector<uint8_t> area(64);
  for (size_t i = 0; i < 64; ++i) area[i] = static_cast<uint8_t>(i);
  std::string hex;
  for (int i = 0; i < 64; ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", i);
    hex += b;
  }
  const std::string g2 =
      "G2" + hex.substr(0, 62) + "\r\nG" + hex.substr(62, 64) + "\r\nG" + hex.substr(126) + "\r\n";
  struct row {
    uint8_t type, n;
    std::string expected;
  };
  const row rows[] = {
      {15, 64, g2},
      {15, 200, g2},  // n beyond the area: the area and no more
      {14, 3, "G1000102\r\n"},
      {13, 0, "G0\r\n"},
      {99, 2, "0001\r\n"},  // no prefix for an unknown type
  };
  for (const row& c : rows) {
    flight_writer w;
    w.rsa_signature(c.type, area, c.n);
    EXPECT_EQ(convert_writer(w), c.expected) << int(c.type) << " " << int(c.n);
  }
  flight_writer crc;
  crc.crc_signature("ABCDEFGHIJKLMNOPQRSTUV");
  crc.crc_signature("ABC");  // a zero byte ends the text; padded on the left
  EXPECT_EQ(convert_writer(crc), "GABCDEFGHIJKLMNOPQRSTUV\r\nG                   ABC\r\n");
}

TEST(Convert, UnknownRecordsUseTheDecryptTable) {
  flight_writer w = opening();
  std::vector<uint8_t> payload(25);
  for (size_t i = 0; i < 25; ++i) payload[i] = static_cast<uint8_t>(0xA0 + i);
  w.unknown(0x42, payload);
  w.unknown(0x55, {});  // entry 0: the tag alone
  std::string first = "LKVTUNKNOWN42", second = "LKVTUNKNOWN";
  for (int i = 0; i < 19; ++i) first += "A" + std::string(1, "0123456789ABCDEF"[i % 16]);
  first.replace(first.size() - 6, 6, "B0B1B2");
  for (int i = 19; i < 25; ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", 0xA0 + i);
    second += b;
  }
  EXPECT_EQ(convert_writer(w),
            std::string(kOpening) + first + "\r\n" + second + "\r\nLKVTUNKNOWN55\r\n");
}

// Fix records whose extension record never comes: each B line is ended before the next
// line (another fix, a K line, a text) and at the end, never glued to what follows.
TEST(Convert, FixLineWithoutItsExtensionIsEnded) {
  for (const bool with_end : {true, false}) {
    flight_writer w = opening();
    w.fix_mask(0x2001);  // FXA, ENL
    w.k_mask(0x0004);    // RPM
    w.origin(12 * 3600, 0, 0);
    w.fix_offsets(true, 0, 1, 1, 10, 10);
    w.fix_offsets(true, 1, 2, 2, 20, 20);
    const uint16_t k[] = {2500};
    w.k_data(0, k);
    w.fix_offsets(true, 2, 3, 3, 30, 30);
    const int16_t ext[] = {12, 5};
    w.fix_extension(ext);
    w.fix_offsets(true, 3, 4, 4, 40, 40);
    if (with_end) w.text("LKVTTEXT");
    // Without the end record, the stream alone: the file simply stops after the last fix.
    if (with_end) w.end();
    EXPECT_EQ(convert_bytes(with_end ? w.file() : w.stream()).igc,
              std::string(kOpening) +
                  "I023638FXA3941ENL\r\nJ010812RPM\r\n"
                  "LKVTORIGIN1200000000000N00000000E\r\n"
                  "B1200000000001N00000001EA0001000010\r\n"
                  "B1200010000002N00000002EA0002000020\r\n"
                  "K12000102500\r\n"
                  "B1200020000003N00000003EA0003000030012005\r\n"
                  "B1200030000004N00000004EA0004000040\r\n" +
                  (with_end ? "LKVTTEXT\r\n" : ""))
        << with_end;
  }
}

TEST(Convert, EndOfFileAndCutRecords) {
  // No end record: the decrypt table is read as records until the end of the file.
  flight_writer w = opening();
  w.decrypt_table().fill(0);
  EXPECT_EQ(convert_bytes(w.file()).code, CONVERT_END_OF_FILE);
  EXPECT_EQ(convert_bytes({}).code, CONVERT_END_OF_FILE);
  EXPECT_EQ(convert_bytes({0, 0, 0}).code, CONVERT_END_OF_FILE);

  // Every cut of a stream writes the lines of its complete records and nothing of the cut
  // one: each output is a prefix of the next longer cut's output, made of whole lines.
  flight_writer full = opening();
  full.origin(3600, 0, 0);
  full.fix(true, 3601, 10, 10, 100, 100);
  full.text("LKVTTEXT");
  full.end();
  const std::vector<uint8_t> bytes = full.stream();  // no decrypt table: short files
  std::string previous;
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    const result r = convert_bytes({bytes.begin(), bytes.begin() + static_cast<long>(cut)});
    EXPECT_EQ(r.code, cut == bytes.size() ? CONVERT_END_RECORD : CONVERT_END_OF_FILE);
    EXPECT_EQ(r.igc.compare(0, previous.size(), previous), 0) << cut;
    EXPECT_TRUE(r.igc.empty() || r.igc.ends_with("\r\n")) << cut;
    previous = r.igc;
  }
  EXPECT_EQ(previous, std::string(kOpening) +
                          "LKVTORIGIN0100000000000N00000000E\r\n"
                          "B0100010000010N00000010EA0010000100\r\nLKVTTEXT\r\n");
}

TEST(Convert, ProgressOncePerRecordNotPerPaddingByte) {
  flight_writer w;
  w.start(1);    // 0..9
  w.padding(5);  // 10..14, read with the text record after it
  w.text("AB");  // 15..17
  w.end();       // 18..27
  const result r = convert_bytes(w.file());
  EXPECT_EQ(r.progress, (std::vector<int32_t>{0, 10, 18}));
  flight_writer v;
  v.start(1);
  const result e = convert_bytes(v.stream());  // ends at a tag: one call finds the end
  EXPECT_EQ(e.progress, (std::vector<int32_t>{0, 10}));
}
