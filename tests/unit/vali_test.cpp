#include "vali/vali.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/filout.h"
#include "testkit/flight_sample.h"
#include "testkit/flight_writer.h"
#include "testkit/sign.h"
#include "unit/test_files.h"
#include "vali/md5.h"
#include "vali/report.h"
#include "vali/verify.h"

namespace fs = std::filesystem;

namespace {

// A folder of flight files, and test_file run over it with its messages captured.
class ValiDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vali_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    md5_set_dump(false);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::vector<uint8_t>& data) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
  }
  void write(const std::string& name, const std::string& text) {
    write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // damage: change a byte of the last record before the signature.
  static std::vector<uint8_t> signed_flight(signing_style style, int16_t key, bool damage = false) {
    sample_options o;
    o.style = style;
    o.duration_s = 60;
    const sample_flight s = generate_sample_flight(o);
    std::vector<uint8_t> stream = s.stream;
    std::string error;
    EXPECT_TRUE(sign::sign_stream(&stream, style == signing_style::rsa, key, &error)) << error;
    if (damage) stream[s.stream.size() - 1] ^= 1;
    return finish_flight(stream, s.decrypt);
  }
  // Runs test_file on the pattern (relative to the folder); returns the letter, *text the output.
  int run(const std::string& pattern, std::string* text) {
    FILE* capture = std::tmpfile();
    filout = capture;
    vali::run_report report;
    const int letter = vali::test_file((dir_.string() + "/" + pattern).c_str(), report);
    filout = stdout;
    std::rewind(capture);
    text->clear();
    for (int c; (c = std::fgetc(capture)) != EOF;) *text += static_cast<char>(c);
    std::fclose(capture);
    return letter;
  }
  fs::path dir_;
};

}  // namespace

TEST_F(ValiDir, VerdictLinesAndExitLetters) {
  write("1GOOD.KVT", signed_flight(signing_style::rsa, -1));
  write("2CRC.WUZ", signed_flight(signing_style::crc, 0));
  write("3BAD.PMW", signed_flight(signing_style::rsa, 0x2005, true));
  write("4junk.txt", std::string("hello, world\r\n"));
  write("5SHORT", std::string("xSTR"));
  write(".hidden.KVT", signed_flight(signing_style::rsa, -1));
  std::string out;
  // The first file that did not pass decides.
  EXPECT_EQ(run("*", &out), 'C');
  EXPECT_EQ(out,
            "\r\n"
            "Verifying file 1GOOD.KVT: len: 144bits, type: RSA, integrity OK.\r\n"
            "Verifying file 2CRC.WUZ: type: CRC, integrity OK.\r\n"
            "Verifying file 3BAD.PMW: len: 480bits, type: RSA, integrity BAD!\r\n"
            "Verifying file 4junk.txt: Bad file specification\r\n"
            "Verifying file 5SHORT: Bad file specification\r\n");

  const struct {
    const char* pattern;
    int letter;
  } letters[] = {{"1good.kvt", 'B'}, {"2*", 'B'},    {"?BAD.*", 'C'},
                 {"[1-2]*", 'D'},    {"*.KVT", 'B'}, {"4*", 'E'}};
  for (const auto& l : letters) EXPECT_EQ(run(l.pattern, &out), l.letter) << l.pattern;

  EXPECT_EQ(run("NOTHING*.KVT", &out), 'D');
  EXPECT_EQ(out, "\r\nFile " + (dir_ / "NOTHING*.KVT").string() + " NOT found!\r\n");
}

TEST_F(ValiDir, RecognitionByContentNotName) {
  std::vector<uint8_t> binary = signed_flight(signing_style::crc, 0);
  write("FLIGHT.IGC", binary);
  write("NOTES.KVT", std::string("AKVT001 a file that claims to be IGC\r\n"));
  std::string out;
  EXPECT_EQ(run("FLIGHT.IGC", &out), 'B');
  // A first line beginning "AKVT" goes to the IGC verifier, whatever the name.
  run("NOTES.KVT", &out);
  EXPECT_EQ(out.find("Bad file specification"), std::string::npos) << out;
}

// Validation servers match the pass text on the verdict line: only the two good verdicts
// may hold it.
TEST(ValiVerdicts, OnlyTheGoodVerdictsHoldThePassText) {
  for (uint8_t v = 0; v < kVerdictCount; ++v) {
    const bool good = v == verdict_code(Verdict::crc_ok) || v == verdict_code(Verdict::rsa_ok);
    EXPECT_EQ(std::string(verdict_message[v]).find("integrity OK.") != std::string::npos, good)
        << v << ": " << verdict_message[v];
  }
}

// The dump of the digest run goes to "dbg" in the current folder; a flight file that is itself
// that file (by its name or a link) is checked without a dump, so it survives its check.
TEST_F(ValiDir, AFlightFileThatIsTheDumpFileSurvivesItsCheck) {
  const std::vector<uint8_t> flight = signed_flight(signing_style::rsa, 0x1003);
  const std::string kept(flight.begin(), flight.end());
  write("dbg", flight);
  fs::create_hard_link(dir_ / "dbg", dir_ / "LINK.KVT");
  const fs::path old = fs::current_path();
  fs::current_path(dir_);
  md5_set_dump(true);
  std::string by_name, by_link;
  const int letter_name = run("dbg", &by_name);
  const int letter_link = run("LINK.KVT", &by_link);
  const bool dump_after = md5_dump();
  fs::current_path(old);
  md5_set_dump(false);

  EXPECT_EQ(letter_name, 'B');
  EXPECT_EQ(letter_link, 'B');
  EXPECT_EQ(by_name, "\r\nVerifying file dbg: len: 320bits, type: RSA, integrity OK.\r\n");
  EXPECT_EQ(test_files::read_file(dir_ / "dbg"), kept);
  EXPECT_TRUE(dump_after) << "the dump is on again for the next file";
}
