// IGC file verifier. Every IGC line that stems from a record of the binary flight file is
// turned back into that record's bytes, which go to the digest run in file order; selected
// fields also go into eleven CRC-8 registers. The first G record decides which of the two
// results is checked.
//
// A line ends at CR LF, at LF alone or at CR alone, as the readers of IGC files end it; every
// line end is handed to the handlers as CR LF, so a file whose line ends were rewritten still
// verifies (the digest holds no line ends). A file uses one style: a reader that splits at LF
// alone would take two lines joined by a lone CR as one. Character positions count from 0 at the
// record letter. The line buffer is zero behind the characters read, so a field that lies past the
// end of a short line reads as zero bytes, never as bytes of an earlier line.
//
// Every line that is re-encoded into records (A, HFDTE, HFRFW, HFRHW, I, J, B, K, C and
// L ORIGIN) must be exactly the line the converter writes for the record bytes that are
// digested: the verifier renders that line and compares (B lines, nearly all of a file, have
// their columns and values checked field by field to the same effect). Any other spelling of the
// same bytes (a blank for a leading zero, a position moved by 65,536 units, a time before the
// origin, a flight number 256 higher) is a line error, and so is every line the converter never
// writes or writes elsewhere, so what the signature covers is what a reader of the file sees
// (testkit/reader_oracle.h states that property; the tamper sweep and a fuzz target check it).
// Every re-encoded record also passes the rule set of the binary verifier (stream_rules.h).
#include "vali/verify_igc.h"

#include <cstring>
#include <memory>

#include "format/byte_order.h"
#include "format/crc8.h"
#include "format/crc_registers.h"
#include "format/record_walk.h"
#include "vali/detail/decode.h"
#include "vali/detail/igc_line.h"
#include "vali/detail/igc_verifier.h"
#include "vali/md5.h"
#include "vali/rsa.h"
#include "vali/verify.h"

namespace {

using namespace igc_check;
using igc::kLineBuffer;

// ---- G record --------------------------------------------------------------------------

// True when the file broke a rule that fails a signature of the given type; *why (when
// given) receives the first such rule: a line error, then the rule of the signature type, and
// then the rule of the record stream.
bool faulted(const verifier& v, bool crc, verdict_reason* why) {
  const verdict_reason& only = crc ? v.crc_reason : v.rsa_reason;
  const verdict_reason& stream = crc ? v.rules.crc() : v.rules.rsa();
  const verdict_reason& first = v.line_error                                  ? v.line_reason
                                : (crc ? v.crc_line_error : v.rsa_line_error) ? only
                                                                              : stream;
  if (first.rule == fault::none && !v.line_error) return false;
  if (why) *why = first;
  return true;
}

Verdict handle_g(verifier& v, verify_result& result) {
  verdict_reason* const why = &result.why;
  char text[kLineBuffer + 1] = {};
  size_t len = v.line.len;
  std::memcpy(text, v.line.text, len);
  igc_line& next = v.held_line;
  // A G line with nothing after its letter is refused by readers; the converter writes none.
  if (v.line.content == 1) fail(v, v.line, fault::not_converter_text);
  bool more = v.lines->next(next);
  while (more && next.text[0] == 'G' && len + next.len < kLineBuffer) {
    if (next.content == 1) fail(v, next, fault::not_converter_text);
    note_line(v, next);
    size_t cut = 0;
    while (cut < len && text[cut] != '\r' && text[cut] != '\n') ++cut;
    std::memcpy(text + cut, next.text + 1, next.len - 1);
    len = cut + next.len - 1;
    text[len] = 0;
    more = v.lines->next(next);
  }
  // Readers take whatever follows as more of the flight, so after the G record only empty
  // lines may follow, and the end-of-file character 0x1A as the last byte.
  for (; more; more = v.lines->next(next)) {
    if (next.end != line_end::none && next.end != v.style) fail(v, next, fault::mixed_line_ends);
    if (next.content == 0 && !next.has_nul) continue;
    if (next.len == 1 && next.text[0] == '\x1A' && v.lines->at_end()) continue;
    fail(v, next, fault::after_g_record);
    break;
  }
  end_unknown_record(v, v.line);
  result.unwrapped_times = v.form == time_form::unwrapped;

  switch (text[1]) {
    case '0':
      return Verdict::unknown_signature;
    case '1': {
      if (faulted(v, false, why)) return Verdict::rsa_igc_bad;
      uint16_t n = decode_hex(text + 2, v.work, kWorkBuffer);
      // Without the two bytes of a key id there is no signature to check.
      if (n < 2) return Verdict::rsa_failed;
      v.info->signature_bits = static_cast<uint16_t>(8 * n - 16);
      int16_t key = static_cast<int16_t>(be16(v.work));
      return verify_signature(*v.digest, v.key, v.work + 2, static_cast<int16_t>(n - 2), key);
    }
    case '2': {
      if (faulted(v, false, why)) return Verdict::rsa_igc_bad;
      uint16_t n = decode_hex(text + 2, v.work, kWorkBuffer);
      v.info->signature_bits = static_cast<uint16_t>(8 * n);
      return verify_signature(*v.digest, v.key, v.work, static_cast<int16_t>(n), -1);
    }
    default: {
      if (faulted(v, true, why)) return Verdict::crc_igc_bad;
      uint8_t letters[CRC_LETTER_COUNT];
      crc_register_letters(v.reg, letters);
      return len >= 1 + CRC_LETTER_COUNT && std::memcmp(text + 1, letters, CRC_LETTER_COUNT) == 0
                 ? Verdict::crc_ok
                 : Verdict::crc_bad;
    }
  }
}

// The next line by direct_fix_line when it is such a line; false leaves it unread.
bool take_direct_fix_line(verifier& v) {
  size_t avail = 0;
  const char* s = v.lines->window(&avail);
  const size_t taken = direct_fix_line(v, s, avail);
  if (taken > 0) v.lines->advance_line(taken);
  return taken > 0;
}

// The converter's order of lines: the A line first, the HFDTE line right behind it (both
// come from the records that open the file), the firmware and hardware version lines as a
// pair (both come from one version record). Empty lines and the L lines of another maker's
// code do not count.
void check_order(verifier& v, const igc_line& l) {
  line_kind kind = line_kind::other;
  if (l.text[0] == 'A') kind = line_kind::a_line;
  if (std::strncmp(l.text, "HFRFW", 5) == 0) kind = line_kind::firmware;
  const bool date = std::strncmp(l.text, "HFDTE", 5) == 0;
  const bool hardware = std::strncmp(l.text, "HFRHW", 5) == 0;
  if ((v.prev == line_kind::none && kind != line_kind::a_line) ||
      (v.prev == line_kind::a_line) != date || (v.prev == line_kind::firmware) != hardware ||
      (kind == line_kind::firmware && v.version[0] != 0))
    fail(v, l, fault::out_of_order);
  v.prev = kind;
}

// What one check holds besides its result: the verifier with its large buffers, and the file's
// lines.
struct igc_check_state {
  verifier v;
  line_reader lines;
};

// The verifier's state for a new reading of the file from its first line, with the origins
// read as given.
void start_pass(igc_check_state& st, FILE* file, flight_info* info, verify_context context,
                const igc_options& options, origin_reading origins) {
  verifier& v = st.v;
  v = verifier{};
  v.origins = origins;
  st.lines.start(file);
  v.lines = &st.lines;
  v.sink = options.sink;
  v.sink_context = options.sink_context;
  v.digest = &context.digest;
  v.key = &context.key;
  v.info = info;
  crc_init(v.reg, R_COUNT);
  read_init(file, info, FILE_TYPE_IGC);
  v.digest->start();
}

// Hands the line l to the handler of its record letter.
void handle_line(verifier& v, igc_line& l, bool unknown_continues) {
  switch (l.text[0]) {
    case 'A':
      handle_a(v, l);
      break;
    case 'B':
      handle_b(v, l);
      break;
    case 'C':
      handle_c(v);
      break;
    case 'D':
    case 'F':
      text_record(v, l);
      break;
    case 'E':
      handle_e(v, l);
      break;
    case 'H':
      handle_h(v, l);
      break;
    case 'I':
      handle_mask(v, l, true);
      break;
    case 'J':
      handle_mask(v, l, false);
      break;
    case 'K':
      handle_k(v, l);
      break;
    case 'L':
      handle_l(v, l, unknown_continues);
      break;
    default:
      // Empty lines are skipped. Any other line (lower case, M to Z, digits, blanks) is no
      // record: readers refuse such a file, or take the line as part of the one before it
      // when a lone CR ends that one. The converter writes none.
      if (l.content > 0) fail(v, l, fault::not_a_record);
      break;
  }
}

// One reading of the file from its first line, with the origins read as given, into result
// (verdict, reason, registers, fix, time form). Afterwards st.v.origins_differ tells whether
// the other reading would have read an origin otherwise.
void verify_pass(igc_check_state& st, FILE* file, flight_info* info, progress cb,
                 verify_context context, const igc_options& options, origin_reading origins,
                 verify_result& result) {
  result = verify_result{};
  start_pass(st, file, info, context, options, origins);
  verifier& v = st.v;
  for (;;) {
    if (cb) cb(static_cast<uint32_t>(st.lines.position()));
    if (v.held) {
      v.held = false;
      std::memcpy(&v.line, &v.held_line, sizeof v.line);
    } else if (options.direct_fix_lines && take_direct_fix_line(v)) {
      v.unknown_full = false;  // as after every line that counts (check_order)
      continue;
    } else if (!st.lines.next(v.line)) {
      result.verdict = Verdict::no_signature;
      break;
    }
    igc_line& l = v.line;
    note_line(v, l);
    v.trailing = 0;
    const bool ignored = l.content == 0 || (l.text[0] == 'L' && ignored_l_line(v, l));
    const bool unknown_continues = v.unknown_full;
    if (!ignored) {
      check_order(v, l);
      v.unknown_full = false;
    }
    if (l.text[0] == 'G') {
      result.verdict = handle_g(v, result);
      break;
    }
    handle_line(v, l, unknown_continues);
  }
  std::memcpy(result.registers, v.reg, sizeof v.reg);
  result.fix = v.fix;
  st.lines.finish();
}

// The verdict of a signature over other bytes than those digested: the digest or the registers
// of another reading of the origins may match.
bool other_bytes(Verdict verdict) {
  return verdict == Verdict::crc_bad || verdict == Verdict::rsa_digest;
}

}  // namespace

// A file whose origins the two readings read alike is read once. Otherwise the exact reading
// (the converter's form, and a clock that starts again at 0) comes first; when its signature
// does not match, the reading of the times-of-day form follows, and when that one does not
// match either, the exact reading is made again, so that the verdict, its reason, the
// registers and the dump file are those of the exact reading.
verify_result check_igc(FILE* file, flight_info* info, verify_context context,
                        const igc_options& options, progress cb) {
  const auto st = std::make_unique<igc_check_state>();
  const int64_t start = file_tell(file);
  verify_result result;
  verify_pass(*st, file, info, cb, context, options, origin_reading::exact, result);
  if (!st->v.origins_differ || !other_bytes(result.verdict) || start < 0) return result;
  const auto again = [&](origin_reading origins) {
    file_seek(file, start, SEEK_SET);
    if (options.sink) options.sink(options.sink_context, igc_record_kind::restart, nullptr, 0, 0);
    verify_pass(*st, file, info, cb, context, options, origins, result);
  };
  again(origin_reading::day_guess);
  if (result.verdict == Verdict::crc_ok || result.verdict == Verdict::rsa_ok) return result;
  again(origin_reading::exact);
  return result;
}

Verdict decode_verify_igc(FILE* file, flight_info* info, progress cb, verdict_reason* why) {
  const verify_result r = check_igc(file, info, program_context(), igc_options{}, cb);
  if (why) *why = r.why;
  return r.verdict;
}
