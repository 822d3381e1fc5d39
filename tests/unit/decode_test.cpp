#include "vali/detail/decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(Esscanf, ValueAfterColonCutAtLineEndAndWidth) {
  const struct {
    const char* line;
    // Counts the terminator: 12 leaves room for 11 characters, and 1 for the empty string alone.
    uint16_t size;
    const char* value;
  } cases[] = {
      {"HFPLTPILOT:ABC DEF\r\n", 19, "ABC DEF"},
      {"HFGTYGLIDERTYPE:LS8-18\r\n", 12, "LS8-18"},
      {"HFGTYGLIDERTYPE:ABCDEFGHIJKLMNOPQRST\r\n", 12, "ABCDEFGHIJK"},
      {"HFCIDCOMPETITIONID:\r\n", 4, ""},
      {"HFPLTPILOT:\x01"
       "ABC",
       19, ""},
      {"HFPLTPILOT:\xC3\xA9t\xC3\xA9", 19, ""},
      {"HFPLTPILOT ABC", 19, ""},
      {"HFPLT:A:B\n\r", 19, "A:B"},
      {"HFPLT:AB\rC\nD", 19, "AB"},
      {"HFPLT:XYZ", 1, ""},
  };
  for (const auto& c : cases) {
    char dest[64];
    std::memset(dest, '#', sizeof dest);
    EXPECT_EQ(esscanf(c.line, dest, c.size), 0);
    EXPECT_STREQ(dest, c.value) << c.line;
    // Bytes between the terminator and size are left unchecked; only those from size on must keep
    // the marker.
    for (size_t i = c.size; i < sizeof dest; ++i) ASSERT_EQ(dest[i], '#') << "wrote past the field";
  }
}

TEST(DecodeHeader, FillsTheFieldOfItsKeyOnlyWithinLength) {
  flight_info info{};
  char line[80];
  // Decoding writes into the line, so each text is first copied to a writable buffer.
  auto run = [&](const char* text, uint8_t length) {
    std::strncpy(line, text, sizeof line - 1);
    line[sizeof line - 1] = '\0';
    decode_header(line, &info, length);
  };
  run("HFFTYFRTYPE:ORBETRONICAL,TANDRIL", 32);
  EXPECT_STREQ(info.recorder_type, "ORBETRONICAL,TANDRIL");
  run("HFPLTPILOT:Anna Berg", 20);
  EXPECT_STREQ(info.pilot, "Anna Berg");
  run("HOGIDGLIDERID:D-1234", 20);  // the first two characters are not looked at
  EXPECT_STREQ(info.glider_id, "D-1234");
  run("HFCIDCOMPETITIONID:XYZ", 22);
  EXPECT_STREQ(info.competition_id, "XYZ");
  run("HFCCLCOMPETITIONCLASS:CLUB", 26);
  EXPECT_STREQ(info.class_text, "CLUB");
  run("HFGPSRECEIVER:ACME,GPS-7,12ch,18000m", 36);
  EXPECT_STREQ(info.gps_receiver, "ACME,GPS-7,12ch,18000m");
  run("HFGTYGLIDERTYPE:DG-808C", 21);  // length 21 cuts the last two characters
  EXPECT_STREQ(info.glider_type, "DG-80");
  // The terminator lands at index length, over the second 8 of DG-808C.
  EXPECT_EQ(line[21], '\0');
  // Unknown key and texts too short to hold a key change nothing.
  const flight_info before = info;
  run("HFDTM100GPSDATUM:WGS-1984", 25);
  run("HFP", 3);
  // Length 4 ends inside the key PLT, although the buffer holds the whole line: the length
  // decides, not the terminator.
  run("HFPLTPILOT:Other", 4);
  EXPECT_EQ(std::memcmp(&before, &info, sizeof info), 0);
}

TEST(DecodeHex, PairsUntilNonHexOrCapacity) {
  const struct {
    const char* text;
    uint16_t capacity;
    // A std::string because decoded bytes may be zero; such a case needs its explicit length.
    std::string bytes;
  } cases[] = {
      {"0A1b", 16, "\x0A\x1B"},
      {"0A1", 16, "\x0A"},
      {"0A 1B", 16, "\x0A"},
      {"", 16, ""},
      {"g0", 16, ""},
      {"00FFee", 16, std::string("\x00\xFF\xEE", 3)},
      {"0102030405", 3, "\x01\x02\x03"},
  };
  for (const auto& c : cases) {
    uint8_t out[20];
    std::memset(out, 0x5A, sizeof out);
    const uint16_t n = decode_hex(c.text, out, c.capacity);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.bytes) << c.text;
    // Capacities must stay below the 20 bytes of out for this index to be valid.
    EXPECT_EQ(out[c.capacity], 0x5A) << "wrote past the capacity";
  }
}

TEST(DecodeTime, SixDigits) {
  const struct {
    const char* text;
    // Fields are not range-checked: 99 hours give 356400 + 3540 + 59 = 359999. A lone digit counts
    // as units, so 1x is one hour.
    uint32_t seconds;
  } cases[] = {{"235959", 86399}, {"000000", 0}, {"120000ABC", 43200}, {"4207", 151200 + 420},
               {"1x", 3600},      {"", 0},       {"995959", 359999}};
  for (const auto& c : cases) {
    uint32_t s = 12345;
    decode_time(c.text, &s);
    EXPECT_EQ(s, c.seconds) << c.text;
  }
}

TEST(DecodeLatlon, IgcPositions) {
  const struct {
    const char* text;
    // Thousandths of a minute: 48 degrees 07.038 is 48 * 60000 + 7038 = 2887038. A wrong
    // hemisphere letter zeroes its own axis only.
    int32_t lat, lon;
  } cases[] = {
      {"4807038N01131000E", 2887038, 691000},
      {"4807038S01131000W", -2887038, -691000},
      {"4807038X01131000E", 0, 691000},
      {"4807038N01131000Q", 2887038, 0},
      {"0000001S00000000E", -1, 0},
      {"9000000N18000000W", 5400000, -10800000},
      {"48070", 0, 0},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    // Starting from 7 proves that zero is really written, even for empty text.
    int32_t lat = 7, lon = 7;
    decode_latlon(c.text, &lat, &lon);
    EXPECT_EQ(lat, c.lat) << c.text;
    EXPECT_EQ(lon, c.lon) << c.text;
  }
}
