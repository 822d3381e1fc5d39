/*
 * Turns the outcome of each file's check into a verdict text, a reason, notes and a JSON line, and
 * sums the outcomes into an exit letter and a summary. One test, passed, decides success for the
 * counts, the reasons and the JSON, so these cannot disagree. A failing file is explained from the
 * broadest cause to the narrowest: not opened, not recognised, refused, a broken rule with its
 * place, and last the bare verdict. A run_report must be given every file and every unmatched
 * pattern before its exit letter or summary is asked for.
 */
#include "vali/report.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/shown.h"
#include "common/version.h"
#include "vali/vali.h"

namespace vali {
namespace {

// The verdict of a good CRC signature under --require-rsa.
constexpr const char* kCrcRefused = "type: CRC, not accepted: RSA signature required!";

// What a rule of verdict_reason.h says about its line or record.
const char* rule_text(fault rule) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a rule that has no text yet.
  switch (rule) {
    case fault::none:
      return "";
    case fault::unknown_record:
      return "a record of unknown kind, which the signature does not cover";
    case fault::header_record:
      return "a header record, which the signature does not cover";
    case fault::event_record:
      return "an event record, which the signature does not cover";
    case fault::class_text_record:
      return "a class text record, which the signature does not cover";
    case fault::fix_validity:
      return "a fix of a validity other than A or V";
    case fault::record_length:
      return "a record of another length than its tag has";
    case fault::after_signature:
      return "after the signature record";
    case fault::no_end_record:
      return "no end record after the signature";
    case fault::unknown_budget:
      return "a 16th unknown record";
    case fault::cut_record:
      return "the file ends inside a record";
    case fault::after_end_record:
      return "bytes between the end record and the decrypt table";
    case fault::no_decrypt_table:
      return "no decrypt table after the end record";
    case fault::decrypt_table:
      return "a decrypt table entry that is neither 0 nor the length of its record";
    case fault::not_converter_text:
      return "not the converter's text";
    case fault::mixed_line_ends:
      return "mixed line ends";
    case fault::line_too_long:
      return "longer than 253 characters";
    case fault::zero_byte:
      return "a zero byte";
    case fault::eof_character:
      return "an end-of-file character (0x1A) inside the file";
    case fault::not_a_record:
      return "not a record";
    case fault::foreign_origin:
      return "an L ORIGIN line of another maker's code";
    case fault::unknown_line:
      return "an L UNKNOWN line the converter does not write";
    case fault::empty_line:
      return "an L EMPTY line, which the converter never writes";
    case fault::no_k_extensions:
      return "a K line while no J line declares K extensions";
    case fault::out_of_order:
      return "not where the converter writes it";
    case fault::too_many_points:
      return "more than twelve task points";
    case fault::digest_budget:
      return "digests more than 4 bytes per byte read and 1 MiB";
    case fault::after_g_record:
      return "after the G record";
  }
  return "";
}

// Rules about the line as a whole, whatever record it is: their reason names no letter.
bool about_the_line(fault rule) {
  return rule == fault::mixed_line_ends || rule == fault::line_too_long ||
         rule == fault::zero_byte || rule == fault::eof_character;
}

// Where the rule was broken: "line 212 (B)" in an IGC file, "offset 1234 (tag 0xC3)" in a
// binary file.
std::string place(const file_check& c) {
  const verdict_reason& why = c.why;
  // The longest text is an offset of 20 digits with a two-digit tag, 38 characters and the
  // terminator.
  char text[64];
  if (c.type == FILE_TYPE_BINARY) {
    // These rules are about a position in the file and not about one record; no_end_record, for
    // one, is noted with tag 0, which would otherwise print as a misleading "tag 0x00".
    if (why.rule == fault::no_end_record || why.rule == fault::after_end_record ||
        why.rule == fault::no_decrypt_table)
      std::snprintf(text, sizeof text, "offset %llu", static_cast<unsigned long long>(why.at));
    else
      std::snprintf(text, sizeof text, "offset %llu (tag 0x%02X)",
                    static_cast<unsigned long long>(why.at), why.record);
  } else if (why.record > ' ' && why.record < 0x7F && !about_the_line(why.rule)) {
    // Only '!' to '~' are printed as a letter. A space, a control byte or a byte from 0x7F up
    // takes the plain form below, so it cannot garble the report line.
    std::snprintf(text, sizeof text, "line %llu (%c)", static_cast<unsigned long long>(why.at),
                  why.record);
  } else {
    std::snprintf(text, sizeof text, "line %llu", static_cast<unsigned long long>(why.at));
  }
  return text;
}

// "rsa", "crc" or nullptr: the kind of signature the verdict was reached on.
const char* signature_kind(const file_check& c) {
  if (!c.opened || c.type == FILE_TYPE_NONE) return nullptr;
  switch (c.verdict) {
    case Verdict::crc_ok:
    case Verdict::crc_bad:
    case Verdict::crc_igc_bad:
      return "crc";
    case Verdict::rsa_digest:
    case Verdict::rsa_ok:
    case Verdict::rsa_failed:
    case Verdict::rsa_igc_bad:
    // The missing key is found while an RSA signature is being checked, so this still counts as
    // RSA.
    case Verdict::no_key:
      return "rsa";
    case Verdict::no_signature:
    case Verdict::bad_file:
    case Verdict::unknown_signature:
      return nullptr;
  }
  return nullptr;
}

}  // namespace

bool passed(const file_check& c) {
  // A refused file keeps its good CRC verdict, so the verdict alone would let it pass; refused has
  // to be tested as well.
  return c.opened && c.type != FILE_TYPE_NONE && !c.refused &&
         (c.verdict == Verdict::crc_ok || c.verdict == Verdict::rsa_ok);
}

std::string verdict_text(const file_check& c) {
  // The order matters: an unopened file still has the default type and verdict, which say nothing
  // about it.
  if (!c.opened) return "Can't open file!";
  if (c.type == FILE_TYPE_NONE) return "Bad file specification";
  uint8_t code = verdict_code(c.verdict);
  if (code >= kVerdictCount) code = verdict_code(Verdict::bad_file);  // never past the table
  const std::string message = c.refused ? kCrcRefused : verdict_message[code];
  // The prefix depends on bits alone, so a failed signature of known length shows it too. In
  // json_line the bits field also requires an RSA verdict.
  if (c.bits == 0) return message;
  return "len: " + std::to_string(c.bits) + "bits, " + message;
}

std::string reason_text(const file_check& c) {
  if (passed(c)) return "";
  if (!c.opened) return "the file cannot be opened: " + c.open_failure;
  if (c.type == FILE_TYPE_NONE) {
    if (c.foreign)
      return "another maker's IGC file (A record " + shown(c.maker) +
             "): this program checks KVT, PMW and WUZ files";
    if (c.binary_named_igc)
      return "a binary flight file named as an IGC file, which is checked as IGC text only";
    return "not a flight file";
  }
  // This comes before the rule and the verdict, because the verdict of a refused file is a good
  // one and would give no reason below.
  if (c.refused) return "a CRC signature, and an RSA signature is required";
  // A broken rule names the exact place, so it goes ahead of the general text for the verdict.
  if (c.why.rule != fault::none) return place(c) + ": " + rule_text(c.why.rule);
  switch (c.verdict) {
    case Verdict::no_signature:
      return "the file ends before its signature";
    case Verdict::crc_bad:
    case Verdict::rsa_digest:
    case Verdict::rsa_igc_bad:
    case Verdict::crc_igc_bad:
      return "contents differ from what was signed";
    case Verdict::rsa_failed:
      return "the signature does not decode with the recorder's key";
    case Verdict::no_key:
      return "the signature names a key this program does not carry";
    case Verdict::unknown_signature:
      return "a signature of unknown type";
    // The two good verdicts cannot get here, since such a file has either passed or been refused
    // above. A bad_file without a noted rule gets the general text after the switch.
    case Verdict::bad_file:
    case Verdict::crc_ok:
    case Verdict::rsa_ok:
      break;
  }
  return "not a flight file";
}

std::vector<std::string> notes(const file_check& c) {
  std::vector<std::string> all;
  if (!passed(c)) return all;
  if (c.unwrapped_times)
    all.emplace_back(
        "times after midnight are written past 24:00:00, as older converters wrote them; some "
        "readers drop those fixes: convert the binary flight file again");
  return all;
}

void run_report::add(const file_check& c) {
  // Each file raises files_ and exactly one of the seven outcome counters, so files() equals ok()
  // + failed().
  ++files_;
  if (passed(c)) {
    // The conditional selects the counter itself, and the increment applies to it. passed allows
    // only two verdicts, so anything but rsa_ok is crc_ok here.
    ++(c.verdict == Verdict::rsa_ok ? ok_rsa_ : ok_crc_);
    // Failing files need not clear this flag, because exit_letter returns on their counters before
    // it looks at it.
    if (c.type != FILE_TYPE_IGC) all_igc_ = false;
    return;
  }
  const bool recognised = c.opened && c.type != FILE_TYPE_NONE;
  if (!c.opened)
    ++not_opened_;
  else if (!recognised)
    ++not_recognised_;
  else if (c.refused)
    ++not_accepted_;
  else if (c.verdict == Verdict::no_signature)
    ++no_signature_;
  else
    ++bad_;
}

// An unmatched pattern is no file: it is left out of files() and failed() and shows only in the
// exit letter and the JSON summary.
void run_report::no_match() { ++not_found_; }

int run_report::exit_letter() const {
  // The tests run from the gravest outcome down. With five good files, one unopened and one
  // unmatched pattern, the first sum is 0 and the second is 1, so the result is kExitUnknown.
  if (bad_ + not_accepted_ + no_signature_ > 0) return kExitBad;
  if (not_recognised_ + not_opened_ > 0) return kExitUnknown;
  if (not_found_ > 0 || files_ == 0) return kExitNoMatch;
  // all_igc_ starts as true, so a run without files would look like all good IGC files if the
  // files_ == 0 test above did not catch it.
  return all_igc_ ? kExitIgcGood : kExitBinaryGood;
}

// Two good RSA files and one bad one give "3 files: 2 OK (RSA 2), 1 failed (BAD 1)".
std::string run_report::summary_line() const {
  std::string line = std::to_string(files_) + " files";
  const char* group_sep = ": ";
  // "K what (name a, name b)", the counts that are 0 left out; nothing when total is 0.
  const auto group = [&](int total, const char* what,
                         std::initializer_list<std::pair<const char*, int>> parts) {
    // Returning before group_sep changes keeps the colon for the first group that is written: a
    // run with one unopened file gives "1 files: 1 failed (not opened 1)". Each total is the sum
    // of its parts, so a group that gets past this line has at least one part to open the bracket.
    if (total == 0) return;
    line += group_sep + std::to_string(total) + " " + what;
    group_sep = ", ";
    const char* part_sep = " (";
    for (const auto& [name, count] : parts) {
      if (count == 0) continue;
      line += part_sep + std::string(name) + " " + std::to_string(count);
      part_sep = ", ";
    }
    line += ")";
  };
  group(ok(), "OK", {{"RSA", ok_rsa_}, {"CRC", ok_crc_}});
  group(failed(), "failed",
        {{"BAD", bad_},
         {"not accepted", not_accepted_},
         {"no signature", no_signature_},
         {"not recognised", not_recognised_},
         {"not opened", not_opened_}});
  return line;
}

std::string json_line(const file_check& c, const sha256_sum* sha, bool test_keys) {
  using nlohmann::ordered_json;
  // A foreign file has no recognised type but is still IGC text, hence the extra test; a binary
  // file under an IGC name gets null.
  const char* const kind = !c.opened                              ? nullptr
                           : c.type == FILE_TYPE_BINARY           ? "binary"
                           : c.type == FILE_TYPE_IGC || c.foreign ? "igc"
                                                                  : nullptr;
  const char* const signature = signature_kind(c);
  const bool pass = passed(c);
  // ordered_json keeps the order of insertion, so the assignments below fix the order of the
  // fields in the report.
  ordered_json j;
  // Names and the maker's code come from outside: shown as on the verdict line, so that no
  // separator or format character reaches the report raw and no two names read alike.
  j["file"] = shown(c.path);
  // A null char pointer must not reach the JSON string constructor, so the missing value is chosen
  // explicitly.
  j["kind"] = kind ? ordered_json(kind) : ordered_json(nullptr);
  j["maker"] = c.maker.empty() ? ordered_json(nullptr) : ordered_json(shown(c.maker));
  j["signature"] = signature ? ordered_json(signature) : ordered_json(nullptr);
  // The conversion to std::string compares the characters; two char pointers would compare
  // addresses.
  const bool rsa = signature && std::string(signature) == "rsa" && c.bits != 0;
  j["bits"] = rsa ? ordered_json(c.bits) : ordered_json(nullptr);
  j["verdict"] = verdict_text(c);
  j["pass"] = pass;
  j["reason"] = pass ? ordered_json(nullptr) : ordered_json(reason_text(c));
  j["notes"] = notes(c);
  j["sha256"] = sha ? ordered_json(sha256_hex(*sha)) : ordered_json(nullptr);
  j["test_keys"] = test_keys;
  // An indent of -1 keeps the object on one line, and the replace handler puts U+FFFD for invalid
  // UTF-8, where the default handler would throw and lose the line.
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string json_summary(const run_report& run, bool test_keys, const std::string& run_at) {
  nlohmann::ordered_json summary;
  summary["files"] = run.files();
  summary["ok"] = run.ok();
  summary["failed"] = run.failed();
  summary["rsa"] = run.ok_rsa();
  summary["crc"] = run.ok_crc();
  summary["bad"] = run.bad();
  summary["not_accepted"] = run.not_accepted();
  summary["no_signature"] = run.no_signature();
  summary["not_recognised"] = run.not_recognised();
  summary["not_opened"] = run.not_opened();
  summary["not_found"] = run.not_found();
  const int letter = run.exit_letter();
  summary["exit"] = std::string(1, static_cast<char>(letter));
  summary["status"] = letter;
  summary["program"] = "VALI-KVT";
  summary["version"] = KVT_VERSION;
  summary["test_keys"] = test_keys;
  summary["run_at"] = run_at;
  nlohmann::ordered_json j;
  j["summary"] = summary;
  // This dump uses the strict default handler, so run_at must be valid UTF-8 or it throws.
  return j.dump();
}

}  // namespace vali
