// The IGC verifier's state and the helpers its line handlers share (verify_igc.cpp and the
// igc_*_lines.cpp files): the faults a line can have, the digest and the registers that a
// re-encoded record feeds, the converter's text a line is compared with, and the times of day.
// Not for use outside the IGC verifier.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/crc8.h"
#include "format/crc_registers.h"
#include "format/record_walk.h"
#include "vali/igc_line.h"
#include "vali/igc_render.h"
#include "vali/md5.h"
#include "vali/stream_rules.h"
#include "vali/verdict_reason.h"
#include "vali/verify.h"
#include "vali/verify_igc.h"

namespace igc_check {

using igc::igc_line;
using igc::line_end;
using igc::line_reader;

constexpr size_t kWorkBuffer = 256;  // text records, hexadecimal text, extension values
constexpr int kMaxExtensions = 16;
constexpr int kTaskPoints = 12;
// Zero bytes that the L EMPTY lines of one file may add to the digest in all. A recorder's
// whole memory is smaller; the cap keeps a small hostile file from feeding gigabytes of
// zeros into the digest and its dump file.
constexpr long kEmptyBudget = 1L << 20;
// The bytes a file may have digested, for the bytes read so far: 4 for each byte and 1 MiB.
// A converted flight digests less than a byte for every byte of text but for its task
// declaration (230 bytes from some 25 characters a line); past the budget the file is a line
// error and nothing more is digested, so no small file makes a huge dump.
constexpr uint64_t kDigestAllowance = uint64_t{1} << 20;
constexpr uint64_t kDigestPerByte = 4;
constexpr int64_t kDay = 86400;
// Bytes of one L UNKNOWN line: the converter starts a new line before every 20th byte.
constexpr uint16_t kUnknownLineBytes = 20;

struct extension {
  int start = 0;  // 1-based column; 0 marks an entry that could not be read
  int width = 0;
};

// The line before the current one, as far as the converter's order of lines goes: it writes
// the A line first and the HFDTE line right behind it, and the two version lines as a pair,
// firmware first. Empty lines and the L lines of another maker's code do not count.
enum class line_kind : uint8_t { none, a_line, firmware, other };

// How a file writes the times of day past midnight in its B and K lines: wrapped to 00-23
// hours, as the converter does, or unwrapped (24 hours and on), as earlier versions did. One
// file uses one form.
enum class time_form : uint8_t { unknown, wrapped, unwrapped };

// How the L ORIGIN lines give the recorder's count. The converter writes the count itself
// (hours past 23 as they come), and so did the earliest versions: the line's digits are the
// origin. The versions between wrote the origin's time of day: an origin more than 12 hours
// back from the latest time is then the next day (day_guess). A file of that form past
// midnight reads like a clock that starts again at 0, so the verifier reads it both ways when
// the signature tells them apart (decode_verify_igc).
enum class origin_reading : uint8_t { exact, day_guess };

// A time of day read from a line, as the time of the record it is re-encoded into.
struct time_reading {
  int64_t time;    // seconds of the recorder's count
  int64_t day;     // the day the verifier counts from there on (day_guess origins)
  time_form form;  // the form the line shows (unknown: before midnight)
};

struct verifier {
  flight_info* info = nullptr;
  bool line_error = false;
  // A header line whose number the CRC registers take but whose text is not the converter's
  // (the datum name, a fix accuracy in other digits). Text records cover such lines in RSA
  // files, so this flag fails only a CRC record.
  bool crc_line_error = false;
  // A line the converter writes only for records that an RSA-signed stream never holds (own-
  // code L UNKNOWN): it fails only an RSA record.
  bool rsa_line_error = false;
  // The first rule each flag stands for, with its line.
  verdict_reason line_reason, crc_reason, rsa_reason;
  // What the re-encoded record stream may hold: the rule set of the binary verifier.
  stream_rules rules;
  line_end style = line_end::none;  // the file's line end, set by its first line
  line_kind prev = line_kind::none;
  bool unknown_full = false;  // the line before was an own-code L UNKNOWN line of 20 bytes
  // The unknown record whose lines are being read (its tag, -1 for none) and its bytes so far,
  // and the bytes of the first record of each tag (0: none yet).
  int open_unknown = -1;
  uint32_t open_unknown_bytes = 0;
  uint32_t unknown_bytes[256] = {};
  uint64_t digested = 0;  // bytes handed to the digest run
  bool over_budget = false;
  time_form form = time_form::unknown;
  origin_reading origins = origin_reading::exact;
  // An origin line that the other origin reading would read as another count.
  bool origins_differ = false;
  int64_t last_time = 0;        // the latest time re-encoded (B, K, L ORIGIN)
  int64_t day = 0;              // days after the first that day_guess origins have passed
  int64_t origin_time = 0;      // the origin's count, 0 to 2^32 - 1 as the converter writes it
  int64_t origin_day_time = 0;  // its time of day
  bool seen_a = false;
  int trailing = 0;  // character the form check looks at; 0 = none
  bool event_pending = false;
  uint8_t event_code[3] = {};
  bool held = false;
  uint8_t reg[R_COUNT] = {};
  origin_state origin{};
  uint8_t version[3] = {};  // tag, hardware byte, firmware byte
  uint8_t header[LEN_HEADER] = {};
  extension fix_ext[kMaxExtensions];
  extension k_ext[kMaxExtensions];
  int fix_count = 0;
  int k_count = 0;
  // The length of a B line under the fix extension table when its columns run on from 36 with
  // widths of 1 to 5 (the converter's layout); 0 for any other table.
  size_t direct_fix_length = 35;
  long empty_left = kEmptyBudget;
  uint8_t work[kWorkBuffer + 8] = {};
  igc_line line;
  igc_line held_line;
  // The file's lines, and the receiver of the re-encoded records (verify_igc_record_sink).
  line_reader* lines = nullptr;
  igc_record_sink sink = nullptr;
  void* sink_context = nullptr;
};

// ---- Faults ------------------------------------------------------------------------------

// A line error: the line is not what the converter writes, and fails every signature.
void fail(verifier& v, const igc_line& l, fault rule);
// A line error for a CRC record only, or for an RSA record only.
void fail_crc(verifier& v, const igc_line& l, fault rule);
void fail_rsa(verifier& v, const igc_line& l, fault rule);

// Line-level flags that no converted line carries: a line longer than the read limit, a
// zero byte, which the text scans would silently stop at, or the end-of-file character, at
// which some readers stop reading; and a line end of another style than the file's first
// (a reader that splits at LF alone takes two lines joined by a lone CR as one). A line
// without a line end is the last of the file, or a part of a longer line.
void note_line(verifier& v, const igc_line& l);

// ---- Digest and registers ----------------------------------------------------------------

// Adds n bytes to the digest run, with no check of the budget. Inline, as the folds and the
// two time steps below: the fix lines, nearly all of a file, take them from another file.
inline void digest_within_budget(const uint8_t* p, size_t n) {
  while (n > 0) {
    const uint16_t part = n > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(n);
    MD5Update(p, part);
    p += part;
    n -= part;
  }
}

// A record re-encoded from line l (tag and payload, n bytes): the rules of the stream see it
// (a rule it breaks is named by the line's number and record letter), the record sink gets
// it, and it is digested while the file stays within its digest budget. Fixes, their
// extensions, K data and padding pass every rule with the lengths they are built with, so
// only a fix of another validity than A or V (the tag 0 with a payload) is shown to the rules
// among them.
void emit(verifier& v, const uint8_t* rec, size_t n, const igc_line& l,
          igc_record_kind kind = igc_record_kind::record);

// Folds into register r: n bytes, or a value as its 4 or 2 big-endian bytes. Inline: every
// fix line folds several values, and the line kinds live in files of their own.
inline void fold(verifier& v, int r, const void* p, size_t n) {
  crc_calc(&v.reg[r], static_cast<const uint8_t*>(p), static_cast<uint16_t>(n));
}
inline void fold32(verifier& v, int r, uint32_t value) { crc_fold32(&v.reg[r], value); }
inline void fold16(verifier& v, int r, int32_t value) {
  crc_fold16(&v.reg[r], static_cast<uint16_t>(value));
}

// The form check: the trailing character must be a carriage return.
void form_check(verifier& v, const igc_line& l);

// ---- The converter's lines ---------------------------------------------------------------

// True when the line's characters (without its line end) are the rendering.
bool converter_text(const igc_line& l, const rendered& r);
// Any other text is a line error.
void expect_line(verifier& v, const igc_line& l, const rendered& r);

// A line as a text record: length byte (line length minus the CR LF) and that many
// characters from the record letter on. A line of fewer than two characters digests nothing.
// The record's tag is its length: a line of 64 characters or more is no text record of the
// format, which the rules of an RSA-signed stream refuse.
void text_record(verifier& v, const igc_line& l);

// ---- Times of day ------------------------------------------------------------------------

// The time of day of a time in seconds (0 to 86,399, also for a negative time).
inline int64_t day_time(int64_t t) {
  const int64_t r = t % kDay;
  return r < 0 ? r + kDay : r;
}
// The time of the record that the time t read from a B or K line is re-encoded into, for a
// record that lies 0 to 86,399 s after `base` (the origin of a fix, the fix of a K record),
// whose time of day is base_day_time. A time of 24 hours or more is the unwrapped form of
// earlier versions and is taken as it is; any other is the time of day of the record, which
// the base places on its day. A negative time (a field that is no number) is taken as it is.
inline time_reading read_time_after(const verifier& v, int64_t base, int64_t base_day_time,
                                    int64_t t) {
  if (t < 0) return {t, v.day, time_form::unknown};
  if (t >= kDay) return {t, v.day, time_form::unwrapped};
  int64_t after = t - base_day_time;
  if (after < 0) after += kDay;
  const int64_t time = base + after;
  return {time, v.day, time >= kDay ? time_form::wrapped : time_form::unknown};
}
// The time of a day_guess origin line's time t: taken on the day the file has reached, or on
// the next when it would go back more than 12 hours from the latest time. A time of 24 hours
// or more, or a negative one, is taken as it is.
time_reading read_guessed_time(const verifier& v, int64_t t);
// True when the reading's form is the file's (or the file has shown none yet).
inline bool same_form(const verifier& v, const time_reading& r) {
  return r.form == time_form::unknown || v.form == time_form::unknown || r.form == v.form;
}
// Makes the reading the latest time of the file.
inline void take_time(verifier& v, const time_reading& r) {
  v.day = r.day;
  if (r.time >= 0) v.last_time = r.time;
  if (r.form != time_form::unknown) v.form = r.form;
}
// A record's time as the line of the file's form shows it: wrapped to the time of day, or
// unwrapped.
int64_t shown_time(const verifier& v, int64_t time);
// Reads the time of a B or K line for a record 0 to 86,399 s after base (see
// read_time_after): a line error when the line's form is not the file's.
int64_t line_time(verifier& v, const igc_line& l, int64_t base, int64_t t);

// ---- The line handlers -------------------------------------------------------------------

// A and H lines (igc_header_lines.cpp).
void handle_a(verifier& v, const igc_line& l);
void handle_h(verifier& v, igc_line& l);

// I and J lines, B lines and K lines (igc_fix_lines.cpp).
void handle_mask(verifier& v, const igc_line& l, bool fix_line);
void handle_b(verifier& v, const igc_line& l);
void handle_k(verifier& v, const igc_line& l);
// The B line at the start of the reader's window, read where it lies when it is the
// converter's text in the file's line-end style and stands where the converter writes a B
// line; its effects are handle_b's. Returns the bytes taken with the line end, 0 when the
// line must be read as a line.
size_t direct_fix_line(verifier& v, const char* s, size_t avail);

// C, E and L lines (igc_record_lines.cpp). handle_c reads the point lines after the first C
// line itself and holds the line that ends the block for the main loop.
void handle_c(verifier& v);
void handle_e(verifier& v, const igc_line& l);
void handle_l(verifier& v, const igc_line& l, bool unknown_continues);
// Ends the unknown record whose lines were read last (l is the line after them): a binary
// file gives all records of one tag one length (its decrypt table's), so a record of another
// length than the tag's first one is a line error of a CRC-signed file.
void end_unknown_record(verifier& v, const igc_line& l);
// True for an L line of another maker's code that is not digested.
bool ignored_l_line(const verifier& v, const igc_line& l);

}  // namespace igc_check
