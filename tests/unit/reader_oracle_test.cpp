// The reader's oracle: the records the IGC verifier re-encodes convert back to the file's
// lines, apart from the differences a verdict does not cover; any other difference is found.
#include "testkit/reader_oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "testkit/flight_sample.h"
#include "testkit/flight_writer.h"
#include "testkit/sign.h"
#include "unit/test_convert.h"

namespace {

// Generates a ten-minute sample flight, signs its stream and converts the finished binary file to
// IGC text. A signing error is reported through EXPECT, which does not stop the function: a text
// comes back even then.
std::string converted_flight(signing_style style, int32_t start_time = 10 * 3600) {
  sample_options o;
  o.style = style;
  o.seed = 5;
  o.duration_s = 600;
  o.start_time = start_time;
  o.keep_fixes = false;
  o.k_interval_s = 20;
  sample_flight s = generate_sample_flight(o);
  std::string error;
  EXPECT_TRUE(sign::sign_stream(&s.stream, style == signing_style::rsa, -1, &error)) << error;
  return test_convert::igc_of(finish_flight(s.stream, s.decrypt));
}

// The search goes on behind each replacement. Otherwise putting an empty line before "\r\nB" would
// find its own result again and never end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
    s.replace(p, from.size(), to);
  return s;
}

// The text with `line` inserted before the first line that begins with `before`.
std::string insert_before(std::string s, const std::string& before, const std::string& line) {
  // Finds the line by the line end ahead of it, so the very first line of the text is out of
  // reach. at + 2 steps over CR and LF, and `line` has to bring its own line end.
  const size_t at = s.find("\r\n" + before);
  return s.insert(at + 2, line);
}

}  // namespace

TEST(ReaderOracle, AllowedDifferencesOnlyAndEveryOtherOne) {
  using edit = std::function<std::string(const std::string&)>;
  // Each entry makes one kind of change to a correct file; differs tells whether the oracle must
  // report it.
  const struct {
    const char* name;
    edit change;
    bool differs;
  } cases[] = {
      {"as converted", [](const std::string& s) { return s; }, false},
      {"LF line ends", [](const std::string& s) { return replace_all(s, "\r\n", "\n"); }, false},
      {"CR line ends", [](const std::string& s) { return replace_all(s, "\r\n", "\r"); }, false},
      {"empty lines", [](const std::string& s) { return replace_all(s, "\r\nB", "\r\n\r\nB"); },
       false},
      {"an L line of another code",
       [](const std::string& s) { return insert_before(s, "B", "LXYZANY TEXT\r\n"); }, false},
      {"the G record in other lines",
       [](const std::string& s) { return replace_all(s, "\r\nG", "\r\nG\r\nG"); }, false},
      // What the verifier does not re-encode, and a reader sees.
      {"a K line before the J line",
       [](const std::string& s) { return insert_before(s, "J", "K100000123\r\n"); }, true},
      {"an L EMPTY line",
       [](const std::string& s) { return insert_before(s, "B", "LKVTEMPTY3\r\n"); }, true},
      {"the version lines swapped",
       [](const std::string& s) {
         return replace_all(s, "HFRFWFIRMWAREVERSION:1.3\r\nHFRHWHARDWAREVERSION:1.1\r\n",
                            "HFRHWHARDWAREVERSION:1.1\r\nHFRFWFIRMWAREVERSION:1.3\r\n");
       },
       true},
      {"a line that is no record",
       [](const std::string& s) { return insert_before(s, "B", "Mnothing\r\n"); }, true},
      {"an HFDTE line away from the A line",
       [](const std::string& s) {
         const size_t date = s.find("HFDTE");
         // 13 characters are the whole line: HFDTE, six date digits, CR and LF.
         const std::string line = s.substr(date, 13);
         return insert_before(std::string(s).erase(date, 13), "B", line);
       },
       true},
  };
  for (const signing_style style : {signing_style::rsa, signing_style::crc}) {
    const std::string igc = converted_flight(style);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string changed = c.change(igc);
      // Stops the test when an edit finds nothing to change, for example when the sample's version
      // lines are no longer those spelled out above. An unchanged text would otherwise pass for an
      // allowed difference.
      ASSERT_EQ(changed == igc, std::string(c.name) == "as converted");  // every edit edits
      const std::string difference = reader_view_difference(changed);
      EXPECT_EQ(difference.empty(), !c.differs) << difference;
    }
  }
}

// A flight across midnight in the unwrapped form of earlier versions shows the reader the
// same flight: times of 24 hours and more are allowed differences.
TEST(ReaderOracle, UnwrappedTimesOfEarlierVersions) {
  // Ten minutes from 23:55 end at 0:05, so midnight falls in the middle of the flight and lines of
  // hour 00 must appear.
  const std::string igc = converted_flight(signing_style::rsa, 23 * 3600 + 55 * 60);
  ASSERT_NE(igc.find("\r\nB0000"), std::string::npos);
  std::string old_form;
  bool past = false;
  for (size_t at = 0; at < igc.size();) {
    // Expects CRLF after every line, the last one too, since at moves on by that pair.
    const size_t end = igc.find("\r\n", at);
    std::string line = igc.substr(at, end - at);
    at = end + 2;
    if (line.rfind("B00", 0) == 0) past = true;
    // Once the first B00 line is seen, hours count on from 24: B000100 becomes B240100. A line
    // still at hour 23 that comes after it keeps its time.
    if (past && (line[0] == 'B' || line[0] == 'K') && line.compare(1, 2, "23") != 0)
      line.replace(1, 2, std::to_string(24 + std::stoi(line.substr(1, 2))));
    old_form += line + "\r\n";
  }
  ASSERT_NE(old_form.find("\r\nB2400"), std::string::npos);
  EXPECT_EQ(reader_view_difference(igc), "");
  EXPECT_EQ(reader_view_difference(old_form), "");
}
