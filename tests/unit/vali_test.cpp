#include "vali/vali.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/filout.h"
#include "testkit/flight_sample.h"
#include "testkit/flight_writer.h"
#include "testkit/sign.h"
#include "unit/test_convert.h"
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
  // Runs test_file on the pattern (in the folder, or from the current folder when relative
  // is false); returns the letter, *text the output. capture (when given) is the message file.
  int run(const std::string& pattern, std::string* text, const vali::run_options& options = {},
          FILE* capture = nullptr, bool relative = true) {
    const bool own = !capture;
    if (own) capture = std::tmpfile();
    std::fflush(capture);
    const long start = std::ftell(capture);
    filout = capture;
    vali::run_report report;
    const fs::path old = fs::current_path();
    if (relative) fs::current_path(dir_);
    const int letter = vali::test_file(pattern.c_str(), report, options);
    fs::current_path(old);
    filout = stdout;
    std::fflush(capture);
    std::fseek(capture, start, SEEK_SET);
    text->clear();
    for (int c; (c = std::fgetc(capture)) != EOF;) *text += static_cast<char>(c);
    if (own) std::fclose(capture);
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
  // A failed check decides, whatever the order.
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
  EXPECT_EQ(out, "\r\nFile NOTHING*.KVT NOT found!\r\n");
}

// A name is shown as the pattern gave it, with its folder: two folders with a file of one
// name tell their verdicts apart. A folder alone stands for every file in it.
TEST_F(ValiDir, NamesKeepTheFolderOfTheirPattern) {
  fs::create_directories(dir_ / "d1");
  fs::create_directories(dir_ / "d2");
  write("d1/A.KVT", signed_flight(signing_style::rsa, -1));
  write("d2/A.KVT", signed_flight(signing_style::rsa, -1, true));
  write("d2/.hidden", std::string("x"));
  fs::create_directories(dir_ / "d2" / "sub");
  write("d2/sub/B.KVT", signed_flight(signing_style::rsa, -1));
  const std::string good = "len: 144bits, type: RSA, integrity OK.\r\n";
  const std::string bad = "len: 144bits, type: RSA, integrity BAD!\r\n";
  const struct {
    const char* pattern;
    int letter;
    std::string out;
  } cases[] = {
      {"d1/*", 'B', "\r\nVerifying file d1/A.KVT: " + good},
      {"d2/a.kvt", 'C', "\r\nVerifying file d2/A.KVT: " + bad},
      {"d2", 'C', "\r\nVerifying file d2/A.KVT: " + bad},  // not into d2/sub
      {"d1/", 'B', "\r\nVerifying file d1/A.KVT: " + good},
      {"./d1/*.KVT", 'B', "\r\nVerifying file ./d1/A.KVT: " + good},
      {"d2/sub/../../d1", 'B', "\r\nVerifying file d2/sub/../../d1/A.KVT: " + good},
      {"*.KVT", 'D', "\r\nFile *.KVT NOT found!\r\n"},  // folders are no matches
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(run(c.pattern, &out), c.letter) << c.pattern;
    EXPECT_EQ(out, c.out) << c.pattern;
  }
  std::string out;
  run((dir_ / "d1" / "*").string(), &out, {}, nullptr, false);
  EXPECT_EQ(out, "\r\nVerifying file " + (dir_ / "d1" / "A.KVT").string() + ": " + good);
}

// Files are recognised by their content, but a name ending in .IGC is read by every other
// program as IGC text, so binary content under such a name is not recognised.
TEST_F(ValiDir, RecognitionByContentAndIgcNames) {
  std::vector<uint8_t> binary = signed_flight(signing_style::crc, 0);
  write("FLIGHT.TXT", binary);
  write("FLIGHT.IGC", binary);
  write("NOTES.KVT", std::string("AKVT001 a file that claims to be IGC\r\n"));
  std::string out;
  EXPECT_EQ(run("FLIGHT.TXT", &out), 'B');
  EXPECT_EQ(run("FLIGHT.IGC", &out), 'E');
  EXPECT_NE(out.find("Verifying file FLIGHT.IGC: Bad file specification\r\n"), std::string::npos)
      << out;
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

namespace {

// The line of text that holds byte `at` of text, counted from 1.
uint64_t line_of(const std::string& text, size_t at) {
  return 1 + static_cast<uint64_t>(
                 std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

}  // namespace

// --why: each failing verdict is followed by the reason the verifiers give, from small files
// of every kind of failure; a pass gets no reason line.
TEST_F(ValiDir, WhyNamesTheReasonOfEachFailure) {
  const std::vector<uint8_t> rsa = signed_flight(signing_style::rsa, -1);
  const std::string igc = test_convert::igc_of(rsa);
  const std::string crc_igc = test_convert::igc_of(signed_flight(signing_style::crc, 0));
  // The signature record, before the end record and the decrypt table.
  const size_t rsa_signature_at = rsa.size() - 256 - 1 - LEN_END - 1 - LEN_RSA_SIGNATURE;

  // A digit of a fix's GNSS altitude changed: the converter's text of other record bytes.
  std::string digit = igc;
  const size_t second_fix = digit.find("\r\nB", digit.find("\r\nB") + 1) + 2;
  char& last = digit[second_fix + 34];
  last = last == '9' ? '8' : static_cast<char>(last + 1);
  // A fix behind the G record.
  const size_t crc_fix = crc_igc.find("\r\nB") + 2;
  std::string after_g =
      crc_igc + crc_igc.substr(crc_fix, crc_igc.find("\r\n", crc_fix) + 2 - crc_fix);
  // A pilot line too long for a text record: its length byte becomes a tag that no record
  // has, which an RSA-signed stream may not hold. The rule set names its line and letter.
  std::string long_pilot = igc;
  const size_t pilot = long_pilot.find("HFPLTPILOT:");
  long_pilot.insert(long_pilot.find("\r\n", pilot), std::string(70, 'X'));
  // A fix record after the signature record of a binary file.
  sample_options o;
  o.style = signing_style::rsa;
  o.duration_s = 60;
  const sample_flight s = generate_sample_flight(o);
  std::vector<uint8_t> stream = s.stream;
  std::string error;
  ASSERT_TRUE(sign::sign_stream(&stream, true, -1, &error)) << error;
  const size_t late_at = stream.size();
  flight_writer late;
  late.fix_offsets(true, 5, 1, 1, 500, 500);
  stream.insert(stream.end(), late.stream().begin(), late.stream().end());
  std::string foreign = crc_igc;
  foreign.replace(1, 3, "XXX");

  const struct {
    const char* name;
    std::string content;
    std::string verdict_and_reason;
  } cases[] = {
      {"GOOD.IGC", igc, "len: 144bits, type: RSA, integrity OK.\r\n"},
      // Cut before the signature record, and inside it.
      {"CUT.KVT", std::string(rsa.begin(), rsa.begin() + static_cast<long>(rsa_signature_at)),
       "No signature in file!\r\n    reason: the file ends before its signature\r\n"},
      {"CUTSIG.KVT",
       std::string(rsa.begin(), rsa.begin() + static_cast<long>(rsa_signature_at + 5)),
       "No signature in file!\r\n    reason: offset " + std::to_string(rsa_signature_at) +
           " (tag 0xF0): the file ends inside a record\r\n"},
      {"DIGIT.IGC", digit,
       "len: 144bits, type: RSA, integrity BAD!\r\n"
       "    reason: contents differ from what was signed\r\n"},
      {"AFTERG.IGC", after_g,
       "type: CRC, integrity BAD!\r\n    reason: line " +
           std::to_string(line_of(after_g, crc_igc.size())) + " (B): after the G record\r\n"},
      {"PILOT.IGC", long_pilot,
       "type: RSA, integrity BAD!\r\n    reason: line " +
           std::to_string(line_of(long_pilot, pilot)) +
           " (H): a record of unknown kind, which the signature does not cover\r\n"},
      {"LATE.KVT",
       [&] {
         const std::vector<uint8_t> f = finish_flight(stream, s.decrypt);
         return std::string(f.begin(), f.end());
       }(),
       "len: 144bits, type: RSA, integrity BAD!\r\n    reason: offset " + std::to_string(late_at) +
           " (tag 0xBF): after the signature record\r\n"},
      {"FOREIGN.IGC", foreign,
       "Bad file specification\r\n    reason: another maker's IGC file (A record XXX): this "
       "program checks KVT, PMW and WUZ files\r\n"},
      {"NOTES.TXT", "AKV notes\r\nthere\r\n",
       "Bad file specification\r\n    reason: not a flight file\r\n"},
  };
  vali::run_options why;
  why.why = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.name, c.content);
    std::string out;
    run(c.name, &out, why);
    EXPECT_EQ(out, "\r\nVerifying file " + std::string(c.name) + ": " + c.verdict_and_reason);
    fs::remove(dir_ / c.name);
  }
}

// A pattern leaves out the run's own outputs (the message file), the dump "dbg" of the current
// folder whatever it holds, and the message files of earlier runs. Named on their own they
// are checked.
TEST_F(ValiDir, OwnOutputsAndLeftoversAreNoInputsOfAPattern) {
  write("A.KVT", signed_flight(signing_style::rsa, -1));
  write("dbg", std::string("an earlier dump"));
  write("OLD.TXT", std::string("\r\nVerifying file A.KVT: type: CRC, integrity OK.\r\n"));
  write("OLD.JSONL", std::string("{\"file\":\"A.KVT\",\"test_keys\":true}\n"));
  write("NOTES.TXT", std::string("\r\nFile notes about the flight\r\n"));  // not ours: checked
  fs::create_directories(dir_ / "sub");
  write("sub/dbg", std::string("not the dump of the current folder"));
  const fs::path old = fs::current_path();
  fs::current_path(dir_);
  md5_set_dump(true);
  FILE* report = std::fopen("REPORT.TXT", "wb+");
  ASSERT_NE(report, nullptr);
  std::string star, named_report, named_dump, sub;
  const int letter = run("*", &star, {}, report, false);
  run("sub/*", &sub, {}, report, false);
  const int letter_report = run("REPORT.TXT", &named_report, {}, report, false);
  const int letter_dump = run("dbg", &named_dump, {}, report, false);
  std::fclose(report);
  md5_set_dump(false);
  fs::current_path(old);

  EXPECT_EQ(letter, 'E');
  EXPECT_EQ(star,
            "\r\nVerifying file A.KVT: len: 144bits, type: RSA, integrity OK.\r\n"
            "Verifying file NOTES.TXT: Bad file specification\r\n");
  EXPECT_EQ(sub, "\r\nVerifying file sub/dbg: Bad file specification\r\n");
  EXPECT_EQ(letter_report, 'E');
  EXPECT_EQ(named_report, "\r\nVerifying file REPORT.TXT: Bad file specification\r\n");
  EXPECT_EQ(letter_dump, 'C');
  EXPECT_EQ(named_dump, "\r\nVerifying file dbg: No signature in file!\r\n");
}
