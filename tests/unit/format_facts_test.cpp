// The format's single sources: fix decoding, the CRC letters, the task layout, the extension
// codes, the byte swaps, the digit test and the walkers' explicit decrypt table.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "format/byte_order.h"
#include "format/crc_registers.h"
#include "format/igc_digits.h"
#include "format/record_walk.h"
#include "format/task_record.h"

namespace {

int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v & 0xFFFFFFFF)); }

}  // namespace

// The fix is the origin plus the record's offsets: an unsigned time offset, signed position
// offsets, sums modulo 2^32 at the extremes of every field.
TEST(FormatFacts, DecodeFixAtTheExtremes) {
  struct fix_case {
    origin_state origin;
    uint16_t dt;
    int16_t dlat, dlon, press, gnss;
  };
  const fix_case cases[] = {
      {{0, 0, 0}, 0, 0, 0, 0, 0},
      {{43200, 2700000, -600000}, 1, -1, 1, -1, 1},
      {{0, 0, 0}, 0xFFFF, INT16_MIN, INT16_MAX, INT16_MIN, INT16_MAX},
      {{INT32_MAX, INT32_MAX, INT32_MIN}, 0xFFFF, INT16_MAX, INT16_MIN, 0, 0},
      {{-1, INT32_MIN, INT32_MAX}, 1, INT16_MIN, INT16_MAX, INT16_MAX, INT16_MIN},
      {{INT32_MIN, -1, 1}, 0x8000, -2, 2, 9999, -999},
  };
  for (const fix_case& c : cases) {
    for (const uint8_t tag : {TAG_FIX_VALID, TAG_FIX_INVALID}) {
      uint8_t p[LEN_FIX];
      put16(p, c.dt);
      put16(p + 2, static_cast<uint16_t>(c.dlat));
      put16(p + 4, static_cast<uint16_t>(c.dlon));
      put16(p + 6, static_cast<uint16_t>(c.press));
      put16(p + 8, static_cast<uint16_t>(c.gnss));
      const fix_state f = decode_fix(c.origin, tag, p);
      const std::string at = std::to_string(c.origin.time) + " " + std::to_string(c.dt);
      EXPECT_EQ(f.validity, tag == TAG_FIX_VALID ? 'A' : 'V') << at;
      EXPECT_EQ(f.time, wrap32(int64_t{c.origin.time} + c.dt)) << at;
      EXPECT_EQ(f.latitude, wrap32(int64_t{c.origin.latitude} + c.dlat)) << at;
      EXPECT_EQ(f.longitude, wrap32(int64_t{c.origin.longitude} + c.dlon)) << at;
      EXPECT_EQ(f.pressure_alt, c.press) << at;
      EXPECT_EQ(f.gnss_alt, c.gnss) << at;

      // The walk state takes the same fix.
      walk_state st;
      walk_start(&st, padding_mode::skip_runs);
      st.origin = c.origin;
      walk_apply(&st, tag, p);
      EXPECT_TRUE(st.have_fix);
      EXPECT_EQ(std::memcmp(&st.fix, &f, sizeof f), 0) << at;
    }
  }
}

TEST(FormatFacts, CrcRegisterLetters) {
  uint8_t reg[R_COUNT];
  for (int i = 0; i < R_COUNT; ++i) reg[i] = static_cast<uint8_t>(i * 0x17 + 0x0F);
  reg[R_EVENT] = 0x00;
  reg[R_DATE] = 0xFF;
  uint8_t text[CRC_LETTER_COUNT + 1] = {};
  crc_register_letters(reg, text);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text)), "AECKDRFIGPIGJNLEMLNSPT");
  static_assert(CRC_LETTER_COUNT == LEN_CRC_SIGNATURE);
}

TEST(FormatFacts, TaskToHostTurnsEveryMultiByteField) {
  uint8_t image[1 + LEN_TASK];
  for (int i = 0; i < 1 + LEN_TASK; ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
  uint8_t* p = image + 1;
  put32(p + TASK_DECL_TIME, 0x01020304u);
  put16(p + TASK_NUMBER, 0xA1B2u);
  for (int i = 0; i < TASK_POINTS; ++i) {
    put32(p + TASK_LONGITUDE + 4 * i, 0x10000000u + static_cast<uint32_t>(i));
    put32(p + TASK_LATITUDE + 4 * i, 0xF0000000u - static_cast<uint32_t>(i));
  }
  uint8_t before[sizeof image];
  std::memcpy(before, image, sizeof image);
  task_to_host(image);

  const auto host32 = [&](int at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
  };
  uint16_t number;
  std::memcpy(&number, p + TASK_NUMBER, 2);
  EXPECT_EQ(host32(TASK_DECL_TIME), 0x01020304u);
  EXPECT_EQ(number, 0xA1B2u);
  for (int i = 0; i < TASK_POINTS; ++i) {
    EXPECT_EQ(host32(TASK_LONGITUDE + 4 * i), 0x10000000u + static_cast<uint32_t>(i)) << i;
    EXPECT_EQ(host32(TASK_LATITUDE + 4 * i), 0xF0000000u - static_cast<uint32_t>(i)) << i;
  }
  // The tag, the dates, the point count and use bytes and the names are left as they were.
  const auto same = [&](int from, int to) {
    for (int i = from; i < to; ++i) EXPECT_EQ(image[1 + i], before[1 + i]) << i;
  };
  EXPECT_EQ(image[0], before[0]);
  same(TASK_DECL_DATE, TASK_NUMBER);
  same(TASK_POINT_COUNT, TASK_LONGITUDE);
  same(TASK_POINT_NAME, LEN_TASK);
  static_assert(TASK_POINT_NAME + TASK_POINTS * TASK_NAME_LENGTH == LEN_TASK);
}

TEST(FormatFacts, ExtensionMaskBits) {
  for (int bit = 0; bit < 15; ++bit)
    EXPECT_EQ(extension_mask_bit(extension_codes[bit].code), 1u << bit) << bit;
  EXPECT_EQ(extension_mask_bit("XX2"), 1u << 14);
  for (const char* none : {"XX3", "", "fxa", "FX", "FXAA", "LAD"})
    EXPECT_EQ(extension_mask_bit(none), 0) << none;
}

TEST(FormatFacts, ByteSwaps) {
  EXPECT_EQ(byte_swap16(0x1234), 0x3412);
  EXPECT_EQ(byte_swap32(0x12345678u), 0x78563412u);
  EXPECT_EQ(byte_swap32(byte_swap32(0xDEADBEEFu)), 0xDEADBEEFu);
  EXPECT_EQ(byte_swap64(0x0102030405060708u), 0x0807060504030201u);
  uint8_t b[4];
  put32(b, 0xCAFEF00Du);
  uint32_t native;
  std::memcpy(&native, b, 4);
  EXPECT_EQ(be32(b), std::endian::native == std::endian::little ? byte_swap32(native) : native);
}

// Every byte value at every position, for each form of the digit test, and the bytes beyond
// the count of all_digits never count.
TEST(FormatFacts, DigitTestTakesExactlyTheDigits) {
  for (int c = 0; c < 256; ++c) {
    const bool digit = c >= '0' && c <= '9';
    for (int at = 0; at < 8; ++at) {
      char s[8];
      std::memset(s, '7', 8);
      s[at] = static_cast<char>(c);
      ASSERT_EQ(igc_digits::all_digits8(s), digit) << c << " at " << at;
      if (at < 4) {
        ASSERT_EQ(igc_digits::all_digits4(s), digit) << c << " at " << at;
      }
      for (int n = 0; n <= 8; ++n)
        ASSERT_EQ(igc_digits::all_digits(s, n), at >= n || digit)
            << c << " at " << at << " n " << n;
    }
  }
}

// A walker given a table sizes unknown records by it, whatever the global table holds.
TEST(FormatFacts, WalkersTakeTheTableTheyAreGiven) {
  // An unknown record 0x55 of 3 payload bytes, then the end record.
  std::vector<uint8_t> bytes = {0x55, 1, 2, 3, TAG_END, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  uint8_t table[256] = {};
  table[0x55] = 3;
  std::memset(decrypt, 0, sizeof decrypt);
  decrypt[0x55] = 200;
  FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  ASSERT_NE(f, nullptr);
  {
    record_walker walk(f, table, padding_mode::skip_runs);
    record_walker::record r;
    ASSERT_TRUE(walk.next(&r));
    EXPECT_EQ(r.length, 3);
    ASSERT_TRUE(walk.next(&r));
    EXPECT_EQ(r.tag, TAG_END);
  }
  std::rewind(f);
  walk_state st;
  walk_start(&st, padding_mode::skip_runs);
  walk_record rec;
  ASSERT_TRUE(walk_next(f, table, &st, &rec));
  EXPECT_EQ(rec.length, 3);
  ASSERT_TRUE(walk_next(f, table, &st, &rec));
  EXPECT_EQ(rec.tag, TAG_END);
  std::fclose(f);

  // load_decrypt_table reads the last 256 bytes and keeps the position.
  std::vector<uint8_t> file(300, 0);
  for (size_t i = 0; i < 256; ++i) file[44 + i] = static_cast<uint8_t>(i ^ 0x5A);
  f = fmemopen(file.data(), file.size(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 9, SEEK_SET);
  load_decrypt_table(f, table);
  EXPECT_EQ(std::ftell(f), 9);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i ^ 0x5A) << i;
  EXPECT_EQ(decrypt[0x55], 200);  // the global table is not touched
  std::fclose(f);
}
