// The one file conversion of the three programs: what it says of each input, and that a
// conversion that does not finish leaves the destination as it was.
#include "convert/convert_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/filout.h"
#include "data/batch.h"
#include "testkit/flight_writer.h"
#include "unit/test_convert.h"
#include "unit/test_files.h"

namespace {

namespace fs = std::filesystem;

// Builds a complete flight in memory: the opening records, an origin at 36000 s (10:00:00), one
// fix a second later and the end record. The tests share it as input and as the bytes an untouched
// file must still hold.
std::vector<uint8_t> whole_flight() {
  flight_writer w;
  w.start(3);
  w.date(15, 7, 1995);
  w.identity("KVT", 123);
  w.origin(36000, 0, 0);
  w.fix_offsets(true, 1, 2, 3, 400, 410);
  w.end();
  return w.file();
}

// Gives each test a new empty folder, so a test can compare the full list of names left there with
// an exact list.
class ConvertFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/convert_file_test.XXXXXX";
    // mkdtemp writes the chosen name over the X's, so dir has to be a writable array and is copied
    // to dir_ only afterwards.
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    FILE* f = std::fopen(at(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir_)) n.push_back(e.path().filename());
    // directory_iterator promises no order, so the names are sorted before a test compares them.
    std::sort(n.begin(), n.end());
    return n;
  }

  fs::path dir_;
};

TEST_F(ConvertFile, EachInputGetsItsOutcomeAndOnlyAWholeRunReplacesTheDestination) {
  const std::vector<uint8_t> flight = whole_flight();
  // Drops the last 261 bytes, so the conversion meets no complete end record, while the opening
  // records stay and still give their lines.
  std::vector<uint8_t> cut(flight.begin(), flight.end() - 256 - 5);
  write("F.KVT", flight);
  write("CUT.KVT", cut);
  write("NOTES.TXT", {'h', 'i'});
  write("OLD.IGC", {'o', 'l', 'd'});
  write("SELF.IGC", flight);  // a flight file whose IGC name is its own

  EXPECT_EQ(convert_file(at("F.KVT").c_str(), at("F.IGC").c_str()), conversion::converted);
  EXPECT_EQ(test_files::read_file(at("F.IGC")), test_convert::igc_of(flight));

  // Cut short: converted as far as it goes, and put in place.
  EXPECT_EQ(convert_file(at("CUT.KVT").c_str(), at("CUT.IGC").c_str()), conversion::cut_short);
  // These 18 characters are the first line up to its carriage return: 123 is padded to 00123, and
  // the 3 comes from start(3).
  EXPECT_EQ(test_files::read_file(at("CUT.IGC")).substr(0, 18), "AKVT00123FLIGHT:3\r");

  const struct {
    const char* what;
    std::string in, out;
    conversion outcome;
  } refused[] = {
      {"no input", at("GONE.KVT"), at("GONE.IGC"), conversion::no_input},
      {"not a flight file", at("NOTES.TXT"), at("OLD.IGC"), conversion::not_flight_file},
      {"its own input", at("SELF.IGC"), at("SELF.IGC"), conversion::same_file},
      {"no folder for the IGC file", at("F.KVT"), at("none/F.IGC"), conversion::cannot_write},
  };
  for (const auto& c : refused)
    EXPECT_EQ(convert_file(c.in.c_str(), c.out.c_str()), c.outcome) << c.what;
  // This must come before the as_downloaded run below, which is allowed to replace OLD.IGC.
  EXPECT_EQ(test_files::read_file(at("OLD.IGC")), "old");
  EXPECT_EQ(test_files::read_bytes(at("SELF.IGC")), flight);
  // A file just downloaded is converted whatever it holds.
  EXPECT_EQ(
      convert_file(at("NOTES.TXT").c_str(), at("OLD.IGC").c_str(), flight_check::as_downloaded),
      conversion::cut_short);
  // The exact list also shows that the refused runs left nothing behind: no GONE.IGC, no folder
  // "none" and no partial output under another name.
  EXPECT_EQ(names(), (std::vector<std::string>{"CUT.IGC", "CUT.KVT", "F.IGC", "F.KVT", "NOTES.TXT",
                                               "OLD.IGC", "SELF.IGC"}));
}

// DATA-KVT's batch conversion refuses it with CONV-KVT's words, and the flight stays.
TEST_F(ConvertFile, TheBatchConversionKeepsAFlightWhoseIgcNameIsItsOwn) {
  const std::vector<uint8_t> flight = whole_flight();
  write("SELF.IGC", flight);
  char* text = nullptr;
  size_t size = 0;
  filout = open_memstream(&text, &size);
  EXPECT_FALSE(data::convert(at("SELF.IGC").c_str()));
  // Closing the memory stream brings text and size up to date, so it comes before they are read.
  std::fclose(filout);
  filout = stdout;
  const std::string out(text, size);
  std::free(text);
  EXPECT_EQ(out, "Converting to IGC format: " + at("SELF.IGC") + "\r\n Skipped: " + at("SELF.IGC") +
                     " would overwrite its own input\r\n");
  EXPECT_EQ(test_files::read_bytes(at("SELF.IGC")), flight);
}

}  // namespace
