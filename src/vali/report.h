// What VALI-KVT reports on each file it checked and on the whole run: the text of the verdict
// line, the reason of a failing verdict, the run's exit letter, the summary line, and the
// JSON Lines report of --json. The checks themselves are made by vali.cpp; this module only
// turns their results into texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/record_walk.h"
#include "vali/sha256.h"
#include "vali/verdict_reason.h"
#include "vali/verify.h"

namespace vali {

// The outcome of the check of one file.
struct file_check {
  std::string path;          // the name as found, with the folder of its pattern
  bool opened = false;       // false: the file could not be opened, and nothing else is known
  std::string open_failure;  // why it could not be opened: the system's reason
  uint8_t type = FILE_TYPE_NONE;
  Verdict verdict = Verdict::no_signature;  // the verifier's verdict of a recognised file
  bool refused = false;  // a good CRC signature that --require-rsa does not accept
  verdict_reason why;    // the first rule a failing file broke, from the verifier
  std::string maker;     // the maker's code the file names; empty when it names none
  uint16_t bits = 0;     // the length of its RSA signature (flight_info::signature_bits)
  bool foreign = false;  // not recognised, but an IGC file of another maker, named by maker
                         // (format/recognise.h foreign_igc)
  bool binary_named_igc = false;  // not recognised: a binary flight file under an IGC name
  bool unwrapped_times = false;   // an IGC file with times past 24:00:00, the earlier form
};

// True when the file passed: a good signature that the run accepts.
bool passed(const file_check& c);

// The verdict line after the name and its colon, without the line end: "len: 144bits, type:
// RSA, integrity OK.", "Bad file specification", "Can't open file!" ...
std::string verdict_text(const file_check& c);

// Why a file did not pass, as one line of text ("line 212 (B): not the converter's text",
// "contents differ from what was signed", ...); empty for a file that passed.
std::string reason_text(const file_check& c);

// What a passing file's form tells beside its verdict: one text per note ("times after
// midnight are written past 24:00:00, ..."); none for most files and for every failing one.
std::vector<std::string> notes(const file_check& c);

// The files of a run, counted as they are checked, and the status they give the run.
class run_report {
 public:
  void add(const file_check& c);
  // A pattern that matched no file.
  void no_match();

  // The exit letter, whatever the order of the files: "C" when any recognised file failed
  // its check (BAD, no signature, not accepted), else "E" when any file was not recognised
  // or not opened, else "D" when a pattern matched nothing (or no file was checked), else
  // "A" when every file was an IGC file, else "B".
  int exit_letter() const;

  int files() const { return files_; }
  int ok() const { return ok_rsa_ + ok_crc_; }
  int failed() const {
    return bad_ + not_accepted_ + no_signature_ + not_recognised_ + not_opened_;
  }
  int ok_rsa() const { return ok_rsa_; }
  int ok_crc() const { return ok_crc_; }
  int bad() const { return bad_; }
  int not_accepted() const { return not_accepted_; }  // good CRC signatures --require-rsa refused
  int no_signature() const { return no_signature_; }
  int not_recognised() const { return not_recognised_; }
  int not_opened() const { return not_opened_; }
  int not_found() const { return not_found_; }  // patterns that matched nothing

  // "N files: K OK (RSA a, CRC b), M failed (BAD c, not accepted n, no signature d, not
  // recognised e, not opened f)", each group and each count that is 0 left out; without the
  // line end. The failures of a check come first, then the files that could not be checked.
  std::string summary_line() const;

 private:
  int files_ = 0;
  int ok_rsa_ = 0, ok_crc_ = 0;
  int bad_ = 0, not_accepted_ = 0, no_signature_ = 0, not_recognised_ = 0, not_opened_ = 0;
  int not_found_ = 0;
  bool all_igc_ = true;
};

// The JSON object of one file, on one line without its end: file, kind, maker, signature,
// bits, verdict, pass, reason, notes (a list, empty for most files), sha256 (null when sha is
// null), test_keys. The file and the maker's code are shown (common/shown.h) as on the
// verdict line.
std::string json_line(const file_check& c, const sha256_sum* sha, bool test_keys);

// {"summary":{"files":N,"ok":K,"failed":M,"rsa":a,"crc":b,"bad":c,"not_accepted":n,
// "no_signature":d,"not_recognised":e,"not_opened":f,"not_found":p,"exit":"C","status":67,
// "program":"VALI-KVT","version":"1.0.0","test_keys":true,"run_at":"2027-01-04T12:00:00Z"}},
// every count given (0 too), without the line end. run_at is the run's time, ISO 8601 in UTC.
std::string json_summary(const run_report& run, bool test_keys, const std::string& run_at);

}  // namespace vali
