#include "vali/detail/igc_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using file_ptr = std::unique_ptr<FILE, int (*)(FILE*)>;

file_ptr file_of(const std::string& bytes) {
  file_ptr f(std::tmpfile(), std::fclose);
  std::fwrite(bytes.data(), 1, bytes.size(), f.get());
  std::rewind(f.get());
  return f;
}

std::string content(const igc::igc_line& l) { return std::string(l.text, l.content); }

}  // namespace

// Every line end comes out as CR LF behind the characters, with the style it had in the file;
// the text is zero behind them even after a longer line, and the position is that of a
// line-by-line reader.
TEST(IgcLineReader, LineEndsAndPositions) {
  const std::string bytes = std::string("A12345\r\nB1\nC22\rD333\n\r", 21) + "E";
  const file_ptr f = file_of(bytes);
  igc::line_reader r;
  r.start(f.get());
  igc::igc_line l{};
  using enum igc::line_end;
  const struct {
    const char* text;
    size_t len;
    long position;
    igc::line_end end;
  } want[] = {
      {"A12345", 8, 8, crlf}, {"B1", 4, 11, lf}, {"C22", 5, 15, cr}, {"D333", 6, 20, lf},
      {"", 2, 21, cr},        {"E", 1, 22, none}};  // LF CR: two line ends; the last has none
  uint64_t number = 0;
  for (const auto& w : want) {
    ASSERT_TRUE(r.next(l)) << w.text;
    EXPECT_EQ(content(l), w.text);
    EXPECT_EQ(l.len, w.len) << w.text;
    if (w.len > l.content) {
      EXPECT_EQ(std::string(l.text + l.content, 2), "\r\n") << w.text;
    }
    EXPECT_EQ(l.text[l.len], 0) << w.text;
    EXPECT_EQ(l.text[l.len + 1], 0) << w.text;
    EXPECT_FALSE(l.cut || l.has_nul || l.has_eof) << w.text;
    EXPECT_EQ(r.position(), w.position) << w.text;
    EXPECT_EQ(l.end, w.end) << w.text;
    EXPECT_EQ(l.number, ++number) << w.text;
  }
  EXPECT_TRUE(r.at_end());
  EXPECT_FALSE(r.next(l));

  // finish() leaves the file where the lines read so far end.
  const file_ptr g = file_of(bytes);
  r.start(g.get());
  r.next(l);
  r.next(l);
  r.finish();
  EXPECT_EQ(std::ftell(g.get()), 11);
}

// A line longer than the limit comes in parts of 255 characters, flagged as cut; zero bytes
// and the end-of-file character are flagged on the line that holds them only.
TEST(IgcLineReader, LongLinesAndFlaggedCharacters) {
  const std::string bytes =
      std::string(300, 'K') + "\r\n" + std::string("X\0Y\r\n", 5) + "Z\r\n" + "\x1A\r\n" + "L\r\n";
  const file_ptr f = file_of(bytes);
  igc::line_reader r;
  r.start(f.get());
  igc::igc_line l{};
  ASSERT_TRUE(r.next(l));
  EXPECT_EQ(l.content, 255u);
  EXPECT_EQ(l.len, 255u) << "a part has no line end";
  EXPECT_TRUE(l.cut);
  EXPECT_EQ(l.end, igc::line_end::none);
  ASSERT_TRUE(r.next(l));
  EXPECT_EQ(content(l), std::string(45, 'K'));
  EXPECT_FALSE(l.cut);
  EXPECT_EQ(l.number, 1u) << "the parts of one line share its number";
  ASSERT_TRUE(r.next(l));
  EXPECT_EQ(l.content, 3u);
  EXPECT_TRUE(l.has_nul);
  EXPECT_FALSE(l.has_eof);
  ASSERT_TRUE(r.next(l));
  EXPECT_FALSE(l.has_nul);
  ASSERT_TRUE(r.next(l));
  EXPECT_TRUE(l.has_eof);
  ASSERT_TRUE(r.next(l));
  EXPECT_EQ(content(l), "L");
  EXPECT_FALSE(l.has_nul || l.has_eof);
  EXPECT_EQ(l.number, 5u);
}

// Across the refills of the read buffer no byte is lost or read twice: every line of a file
// several buffers long comes out whole, and the window shows the same bytes.
TEST(IgcLineReader, FilesLongerThanTheBuffer) {
  std::string bytes;
  for (int i = 0; i < 9000; ++i) bytes += "B" + std::to_string(100000000 + i) + "\r\n";
  const file_ptr f = file_of(bytes);
  igc::line_reader r;
  r.start(f.get());
  igc::igc_line l{};
  for (int i = 0; i < 9000; ++i) {
    if (i % 1000 == 999) {
      size_t avail = 0;
      const char* w = r.window(&avail);
      ASSERT_GE(avail, 12u);
      ASSERT_EQ(std::string(w, 12), "B" + std::to_string(100000000 + i) + "\r\n");
      r.advance_line(12);
      continue;
    }
    ASSERT_TRUE(r.next(l)) << i;
    ASSERT_EQ(content(l), "B" + std::to_string(100000000 + i)) << i;
  }
  EXPECT_EQ(r.position(), static_cast<long>(bytes.size()));
  EXPECT_EQ(r.line_number(), 9000u);
  EXPECT_FALSE(r.next(l));
}

// The scan helpers follow the C scan conversions: white space skipped before numbers and
// words (not before "%c"), the width counts the sign, values beyond 32 bits saturate.
TEST(IgcScan, ScanConversions) {
  const struct {
    const char* text;
    int width;
    bool ok;
    int32_t value;
    const char* rest;
  } ints[] = {
      {" \t12x", 0, true, 12, "x"},
      {"12345", 2, true, 12, "345"},
      {"-5,", 0, true, -5, ","},
      {"+7", 2, true, 7, ""},
      {"-7", 1, false, 0, ""},  // the width ends after the sign
      {"+", 0, false, 0, ""},
      {"  x", 0, false, 0, "x"},
      {"99999999999", 0, true, INT32_MAX, ""},
      {"-99999999999", 0, true, INT32_MIN, ""},
  };
  for (const auto& c : ints) {
    const char* p = c.text;
    int32_t v = 0;
    EXPECT_EQ(igc::scan_int(p, c.width, v), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_STREQ(p, c.rest) << c.text;
  }

  const char* p = "  ABCD E";
  char word[4];
  ASSERT_TRUE(igc::scan_word3(p, word));
  EXPECT_STREQ(word, "ABC");
  ASSERT_TRUE(igc::scan_word3(p, word));
  EXPECT_STREQ(word, "D");
  p = "   ";
  EXPECT_FALSE(igc::scan_word3(p, word));

  int ch = 0;
  p = " a";
  ASSERT_TRUE(igc::scan_char(p, ch));
  EXPECT_EQ(ch, ' ');
  p = "";
  EXPECT_FALSE(igc::scan_char(p, ch));
}
