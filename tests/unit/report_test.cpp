/*
 * Builds file_check records by hand and compares the text made from them with fixed expectations.
 * One path adds the records to a run_report, which keeps the counts behind the exit letter, the
 * summary line and the JSON summary. The other hands a single record to reason_text or json_line,
 * which need no run. The constants at the top are shared by the tests, so a test that needs a
 * variant copies one and changes the copy.
 */
#include "vali/report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/version.h"
#include "vali/vali.h"

using vali::file_check;
using vali::run_report;

namespace {

// The bits default of 0 serves checks without an RSA signature; the JSON cases expect null for it,
// not 0. The path and maker are fixed so that the expected strings can spell them out.
file_check checked(uint8_t type, Verdict verdict, uint16_t bits = 0) {
  file_check c;
  c.path = "F";
  c.opened = true;
  c.type = type;
  c.verdict = verdict;
  c.bits = bits;
  c.maker = "KVT";
  return c;
}

const file_check kIgcRsa = checked(FILE_TYPE_IGC, Verdict::rsa_ok, 144);
const file_check kIgcCrc = checked(FILE_TYPE_IGC, Verdict::crc_ok);
// One binary file among the passes is enough to turn the letter from A to B.
const file_check kBinRsa = checked(FILE_TYPE_BINARY, Verdict::rsa_ok, 480);
const file_check kBad = checked(FILE_TYPE_IGC, Verdict::rsa_digest, 144);
const file_check kUnsigned = checked(FILE_TYPE_BINARY, Verdict::no_signature);
// The verdict stays crc_ok and refused alone makes it a failure: the run tests expect it under
// "not accepted" and not under the CRC passes.
const file_check kCrcRefused = [] {
  file_check c = checked(FILE_TYPE_BINARY, Verdict::crc_ok);
  c.refused = true;
  return c;
}();
const file_check kNotFlight = checked(FILE_TYPE_NONE, Verdict::no_signature);
// Not built with checked(), so opened, type and verdict keep their defaults; the JSON case expects
// null for kind, maker, signature and bits.
const file_check kNotOpened = [] {
  file_check c;
  c.path = "GONE";
  c.open_failure = "Permission denied";
  return c;
}();

}  // namespace

// The run's letter does not depend on the order of its files: a failed check (C) outranks a
// file that was not checked (E), which outranks a pattern that matched nothing (D); a run
// passes only when every file did. The summary counts every file checked.
TEST(RunReport, StatusAndSummaryCoverEveryFileInAnyOrder) {
  const file_check* const no_match = nullptr;  // a pattern that matched nothing
  const struct {
    const char* name;
    // Pointers, so that a null entry can stand among the files to mean a call of no_match().
    std::vector<const file_check*> run;
    char letter;
    // Groups with a count of zero are left out, and the rest come in a fixed order whatever order
    // the files were added in. A pattern without a match adds nothing here: a null entry alone
    // gives "0 files".
    const char* summary;
  } cases[] = {
      {"all IGC files good", {&kIgcRsa, &kIgcCrc}, 'A', "2 files: 2 OK (RSA 1, CRC 1)"},
      {"a binary file among them", {&kIgcRsa, &kBinRsa}, 'B', "2 files: 2 OK (RSA 2)"},
      {"bad first", {&kBad, &kIgcRsa, &kIgcRsa}, 'C', "3 files: 2 OK (RSA 2), 1 failed (BAD 1)"},
      {"bad last",
       {&kIgcCrc, &kIgcRsa, &kBad},
       'C',
       "3 files: 2 OK (RSA 1, CRC 1), 1 failed (BAD 1)"},
      {"not recognised, then bad",
       {&kNotFlight, &kBad},
       'C',
       "2 files: 2 failed (BAD 1, not recognised 1)"},
      {"bad, then not recognised",
       {&kBad, &kNotFlight},
       'C',
       "2 files: 2 failed (BAD 1, not recognised 1)"},
      {"not opened, then unsigned",
       {&kNotOpened, &kUnsigned},
       'C',
       "2 files: 2 failed (no signature 1, not opened 1)"},
      {"a file that cannot be opened",
       {&kIgcRsa, &kNotOpened},
       'E',
       "2 files: 1 OK (RSA 1), 1 failed (not opened 1)"},
      {"not opened, then no match",
       {&kNotOpened, no_match},
       'E',
       "1 files: 1 failed (not opened 1)"},
      {"not recognised, then no match",
       {&kNotFlight, no_match},
       'E',
       "1 files: 1 failed (not recognised 1)"},
      {"no match, then not recognised",
       {no_match, &kNotFlight},
       'E',
       "1 files: 1 failed (not recognised 1)"},
      {"a CRC signature refused after a foreign file",
       {&kNotFlight, &kIgcRsa, &kCrcRefused},
       'C',
       "3 files: 1 OK (RSA 1), 2 failed (not accepted 1, not recognised 1)"},
      {"every failing group",
       {&kNotOpened, &kCrcRefused, &kNotFlight, &kUnsigned, &kBad, &kIgcCrc},
       'C',
       "6 files: 1 OK (CRC 1), 5 failed (BAD 1, not accepted 1, no signature 1, not recognised 1, "
       "not opened 1)"},
      {"no match after good files", {&kIgcRsa, &kIgcRsa, no_match}, 'D', "2 files: 2 OK (RSA 2)"},
      {"a failure after no match", {no_match, &kBad}, 'C', "1 files: 1 failed (BAD 1)"},
      {"nothing at all", {no_match}, 'D', "0 files"},
      {"one good file", {&kBinRsa}, 'B', "1 files: 1 OK (RSA 1)"},
      {"one foreign file", {&kNotFlight}, 'E', "1 files: 1 failed (not recognised 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new report for each case, since the counts add up over the life of the object.
    run_report run;
    for (const file_check* f : c.run) {
      if (f)
        run.add(*f);
      else
        run.no_match();
    }
    EXPECT_EQ(run.exit_letter(), c.letter);
    EXPECT_EQ(run.summary_line(), c.summary);
    // Holds with unmatched patterns too, because they count on neither side: no match followed by
    // kBad gives 0 + 1 = 1.
    EXPECT_EQ(run.ok() + run.failed(), run.files());
  }
}

// The place a reason names: the line and its record letter in an IGC file (no letter for a
// rule about the whole line, or a letter that is no character), the offset and tag in a
// binary file.
TEST(RunReport, ReasonsNameTheLineOrRecord) {
  // The verdict only says that the check failed; the rule stored in why picks the wording. kBad
  // has the same rsa_digest verdict without a rule and gets the general "contents differ" text.
  const auto broke = [](uint8_t type, fault rule, uint64_t at, uint8_t record) {
    file_check c =
        checked(type, type == FILE_TYPE_IGC ? Verdict::rsa_igc_bad : Verdict::rsa_digest);
    // The meaning of at and record follows the type: a line number and a letter for IGC, a byte
    // offset and a tag for binary. So 1234 with 0xF4 reads "offset 1234 (tag 0xF4)".
    c.why = verdict_reason{rule, at, record};
    return c;
  };
  const struct {
    // Held by value, unlike the pointers of the run table, because several cases build their
    // record in place.
    file_check check;
    const char* reason;
  } cases[] = {
      {broke(FILE_TYPE_IGC, fault::not_converter_text, 212, 'B'),
       "line 212 (B): not the converter's text"},
      {broke(FILE_TYPE_IGC, fault::after_g_record, 640, 'B'), "line 640 (B): after the G record"},
      {broke(FILE_TYPE_IGC, fault::mixed_line_ends, 3, 'H'), "line 3: mixed line ends"},
      {broke(FILE_TYPE_IGC, fault::not_a_record, 9, ' '), "line 9: not a record"},
      {broke(FILE_TYPE_BINARY, fault::event_record, 1234, 0xF4),
       "offset 1234 (tag 0xF4): an event record, which the signature does not cover"},
      {broke(FILE_TYPE_BINARY, fault::no_end_record, 5000, 0),
       "offset 5000: no end record after the signature"},
      {kBad, "contents differ from what was signed"},
      {kUnsigned, "the file ends before its signature"},
      {kCrcRefused, "a CRC signature, and an RSA signature is required"},
      {kNotFlight, "not a flight file"},
      {[] {
         file_check c = kNotFlight;
         // With this flag the reason changes from "not a flight file" to the one about another
         // maker, which quotes the maker field.
         c.foreign = true;
         // A control byte must be printed as the four characters \x1B, so that a file's contents
         // cannot send raw control codes to a terminal.
         c.maker = "X\x1B";
         return c;
       }(),
       "another maker's IGC file (A record X\\x1B): this program checks KVT, PMW and WUZ files"},
      {kNotOpened, "the file cannot be opened: Permission denied"},
      {kIgcRsa, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vali::reason_text(c.check), c.reason);
}

// Every field of the JSON object, read back by the library's parser: a pass, a failure with
// its reason, a file not recognised, one not opened; a name that is not UTF-8 is still a
// valid string.
TEST(RunReport, JsonLinesHoldEveryField) {
  using nlohmann::json;
  // Only the first and last bytes are set: reversed byte order, upper-case digits or a lost
  // leading zero in 01 would each change the 64 expected digits.
  sha256_sum sha{};
  sha[0] = 0xAB;
  sha[31] = 0x01;
  const std::string hex = "ab" + std::string(60, '0') + "01";
  file_check foreign = kNotFlight;
  // The type remains FILE_TYPE_NONE, yet the expected kind is "igc": it follows from this flag.
  foreign.foreign = true;
  foreign.maker = "XCT";
  file_check odd_name = kUnsigned;
  // The byte 0xFF cannot occur in UTF-8. The expected name holds a backslash and the digits
  // instead, so the original bytes stay readable.
  odd_name.path = "sub/A\xFF\x1B.KVT";
  // Times past 24:00:00: a note on a pass, none on a failure.
  file_check old_form = kIgcRsa;
  old_form.unwrapped_times = true;
  file_check old_form_bad = kBad;
  old_form_bad.unwrapped_times = true;
  const struct {
    file_check check;
    bool hashed;
    // Leaves out sha256 and test_keys, which the loop fills in. Line breaks between JSON tokens
    // are harmless, but one inside a JSON string is not, so the long note is joined from two
    // literals.
    const char* want;
  } cases[] = {
      {kIgcRsa, true,
       R"({"file":"F","kind":"igc","maker":"KVT","signature":"rsa","bits":144,
           "verdict":"len: 144bits, type: RSA, integrity OK.","pass":true,"reason":null})"},
      {kBad, true,
       R"({"file":"F","kind":"igc","maker":"KVT","signature":"rsa","bits":144,
           "verdict":"len: 144bits, type: RSA, integrity BAD!","pass":false,
           "reason":"contents differ from what was signed"})"},
      {kCrcRefused, true,
       R"({"file":"F","kind":"binary","maker":"KVT","signature":"crc","bits":null,
           "verdict":"type: CRC, not accepted: RSA signature required!","pass":false,
           "reason":"a CRC signature, and an RSA signature is required"})"},
      {foreign, true,
       R"({"file":"F","kind":"igc","maker":"XCT","signature":null,"bits":null,
           "verdict":"Bad file specification","pass":false,
           "reason":"another maker's IGC file (A record XCT): this program checks KVT, PMW and WUZ files"})"},
      {kNotOpened, false,
       R"({"file":"GONE","kind":null,"maker":null,"signature":null,"bits":null,
           "verdict":"Can't open file!","pass":false,
           "reason":"the file cannot be opened: Permission denied"})"},
      {old_form, true,
       R"({"file":"F","kind":"igc","maker":"KVT","signature":"rsa","bits":144,
           "verdict":"len: 144bits, type: RSA, integrity OK.","pass":true,"reason":null,
           "notes":["times after midnight are written past 24:00:00, as older converters)"
       R"( wrote them; some readers drop those fixes: convert the binary flight file again"]})"},
      {old_form_bad, true,
       R"({"file":"F","kind":"igc","maker":"KVT","signature":"rsa","bits":144,
           "verdict":"len: 144bits, type: RSA, integrity BAD!","pass":false,
           "reason":"contents differ from what was signed"})"},
      {odd_name, true,
       R"({"file":"sub/A\\xFF\\x1B.KVT","kind":"binary","maker":"KVT","signature":null,
           "bits":null,"verdict":"No signature in file!","pass":false,
           "reason":"the file ends before its signature"})"},
  };
  for (const auto& c : cases) {
    const std::string line = vali::json_line(c.check, c.hashed ? &sha : nullptr, true);
    SCOPED_TRACE(line);
    // The parser would accept a line break between tokens, so the rule of one object to a line
    // needs its own check.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const json got = json::parse(line);
    json want = json::parse(c.want);
    want["sha256"] = c.hashed ? json(hex) : json(nullptr);
    want["test_keys"] = true;
    // Cases without notes still require the key, with an empty array: a reader of the output need
    // not test for its presence.
    if (!want.contains("notes")) want["notes"] = json::array();
    // Compares whole objects, so an extra field fails as well as a missing one. This json type
    // sorts its keys, which is why the order is checked separately below.
    EXPECT_EQ(got, want);
    // The fields in the documented order.
    const nlohmann::ordered_json in_order = nlohmann::ordered_json::parse(line);
    std::vector<std::string> keys;
    for (const auto& [key, value] : in_order.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"file", "kind", "maker", "signature", "bits", "verdict",
                                        "pass", "reason", "notes", "sha256", "test_keys"}));
  }
  // The loop passes true throughout; this shows that the field follows the argument.
  EXPECT_EQ(json::parse(vali::json_line(kIgcRsa, &sha, false))["test_keys"], false);

  run_report run;
  run.add(kIgcRsa);
  run.add(kBad);
  run.add(kNotFlight);
  run.add(kCrcRefused);
  run.no_match();
  // Compared as text, so key order and spacing count here. The unmatched pattern goes to not_found
  // and not to files: 4 = 1 ok + 3 failed. The refused CRC file leaves crc at 0, and status 67 is
  // the character code of the exit letter C.
  EXPECT_EQ(
      vali::json_summary(run, true, "2027-01-04T12:00:00Z"),
      R"({"summary":{"files":4,"ok":1,"failed":3,"rsa":1,"crc":0,"bad":1,"not_accepted":1,)"
      R"("no_signature":0,"not_recognised":1,"not_opened":0,"not_found":1,"exit":"C","status":67,)"
      R"("program":"VALI-KVT","version":")" KVT_VERSION
      R"(","test_keys":true,"run_at":"2027-01-04T12:00:00Z"}})");
}
