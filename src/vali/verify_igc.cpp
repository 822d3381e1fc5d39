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

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/byte_order.h"
#include "common/convert.h"
#include "common/crc8.h"
#include "common/record_walk.h"
#include "vali/decode.h"
#include "vali/igc_line.h"
#include "vali/md5.h"
#include "vali/rsa.h"
#include "vali/stream_rules.h"
#include "vali/verify.h"

namespace {

using igc::igc_line;
using igc::is_digit;
using igc::is_space;
using igc::kLineBuffer;
using igc::kMaxContent;
using igc::line_end;
using igc::line_reader;
using igc::scan_char;
using igc::scan_int;
using igc::scan_word3;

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

enum reg_index {
  R_EVENT,
  R_LAT,
  R_LON,
  R_TIME,
  R_GNSS,
  R_PRESS,
  R_IDENT,
  R_HEADER,
  R_TASK,
  R_EXT,
  R_DATE,
  R_COUNT
};

struct extension {
  int start = 0;  // 1-based column; 0 marks an entry that could not be read
  int width = 0;
};

// The line before the current one, as far as the converter's order of lines goes: it writes
// the A line first and the HFDTE line right behind it, and the two version lines as a pair,
// firmware first. Empty lines and the L lines of another maker's code do not count.
enum class line_kind : uint8_t { none, a_line, firmware, other };

// How a file writes the times of day past midnight: wrapped to 00-23 hours, as the converter
// does, or unwrapped (24 hours and on), as earlier versions did. One file uses one form.
enum class time_form : uint8_t { unknown, wrapped, unwrapped };

// A time of day read from a line, as the time of the record it is re-encoded into.
struct time_reading {
  int64_t time;    // seconds from midnight of the flight's first day
  int64_t day;     // the day the verifier counts from there on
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
  uint64_t digested = 0;      // bytes handed to the digest run
  bool over_budget = false;
  time_form form = time_form::unknown;
  int64_t last_time = 0;  // the latest time re-encoded (B, K, L ORIGIN)
  int64_t day = 0;        // days after the first that the times have passed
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
};

uint8_t last_registers[R_COUNT];

line_reader reader;
bool direct_fix_lines = true;           // see verify_igc_direct_fix_lines
igc_record_sink record_sink = nullptr;  // see verify_igc_record_sink
void* record_sink_context = nullptr;

// ---- Faults ------------------------------------------------------------------------------

void note(verdict_reason& r, fault rule, const igc_line& l) {
  if (r.rule == fault::none) r = verdict_reason{rule, l.number, static_cast<uint8_t>(l.text[0])};
}
// A line error: the line is not what the converter writes, and fails every signature.
void fail(verifier& v, const igc_line& l, fault rule) {
  v.line_error = true;
  note(v.line_reason, rule, l);
}
// A line error for a CRC record only, or for an RSA record only.
void fail_crc(verifier& v, const igc_line& l, fault rule) {
  v.crc_line_error = true;
  note(v.crc_reason, rule, l);
}
void fail_rsa(verifier& v, const igc_line& l, fault rule) {
  v.rsa_line_error = true;
  note(v.rsa_reason, rule, l);
}

// ---- Digest and registers ----------------------------------------------------------------

// Adds n bytes to the digest run, with no check of the budget.
void digest_within_budget(const uint8_t* p, size_t n) {
  while (n > 0) {
    uint16_t part = n > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(n);
    MD5Update(p, part);
    p += part;
    n -= part;
  }
}

// Adds n bytes to the digest run while the file stays within its digest budget.
void digest(verifier& v, const uint8_t* p, size_t n) {
  if (v.over_budget) return;
  v.digested += n;
  if (v.digested > kDigestPerByte * static_cast<uint64_t>(reader.position()) + kDigestAllowance) {
    v.over_budget = true;
    v.line_error = true;
    if (v.line_reason.rule == fault::none)
      v.line_reason = verdict_reason{fault::digest_budget, reader.line_number(),
                                     static_cast<uint8_t>(v.line.text[0])};
    return;
  }
  digest_within_budget(p, n);
}

// A record re-encoded from line l (tag and payload, n bytes): the rules of the stream see it
// (a rule it breaks is named by the line's number and record letter), the record sink gets
// it, and it is digested. Fixes, their extensions, K data and padding pass every rule with the
// lengths they are built with, so only a fix of another validity than A or V (the tag 0 with a
// payload) is shown to the rules among them.
void emit(verifier& v, const uint8_t* rec, size_t n, const igc_line& l,
          igc_record_kind kind = igc_record_kind::record) {
  const bool record = kind == igc_record_kind::record || kind == igc_record_kind::text;
  if (record && (!stream_rules::always_allowed(rec[0]) || (rec[0] == TAG_PADDING && n > 1)))
    v.rules.record(rec[0], rec + 1, n - 1, l.number, static_cast<uint8_t>(l.text[0]));
  if (record_sink) record_sink(record_sink_context, kind, rec, n, l.number);
  digest(v, rec, n);
}

void fold(verifier& v, int r, const void* p, size_t n) {
  crc_calc(&v.reg[r], static_cast<const uint8_t*>(p), static_cast<uint16_t>(n));
}
void fold32(verifier& v, int r, uint32_t value) { crc_fold32(&v.reg[r], value); }
void fold16(verifier& v, int r, int32_t value) {
  crc_fold16(&v.reg[r], static_cast<uint16_t>(value));
}

// The form check: the trailing character must be a carriage return.
void form_check(verifier& v, const igc_line& l) {
  if (v.trailing != '\r') fail(v, l, fault::not_converter_text);
}

// ---- The converter's lines ---------------------------------------------------------------

// A line as the converter writes it for given record fields, with the converter's integer
// conversions, to compare with the line read. The buffer holds the longest rendering: sixteen
// extension values of the widest columns an I or J line can declare (99), or a header label
// and a 256-byte value.
struct rendered {
  char text[4096];
  size_t n = 0;

  void ch(char c) { text[n++] = c; }
  void str(const char* s, size_t len) {
    std::memcpy(text + n, s, len);
    n += len;
  }
  void str(const char* s) { str(s, std::strlen(s)); }
  // Exactly w digits of v < 10^w.
  void digits(uint32_t v, int w) {
    for (int i = w - 1; i >= 0; --i) {
      text[n + static_cast<size_t>(i)] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    n += static_cast<size_t>(w);
  }
  // printf "%0*ld": a minus sign for negative values, then zeros up to width characters.
  void num(int64_t v, int width) {
    static constexpr int64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    if (v >= 0 && width > 0 && width <= 6 && v < kPow10[width]) {
      digits(static_cast<uint32_t>(v), width);
      return;
    }
    char tmp[24];
    int k = 0;
    uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
      tmp[k++] = static_cast<char>('0' + mag % 10);
      mag /= 10;
    } while (mag);
    if (v < 0) {
      ch('-');
      --width;
    }
    for (int i = k; i < width; ++i) ch('0');
    while (k) ch(tmp[--k]);
  }
  // Hours, minutes, seconds, two digits each (hours as they come: the caller wraps them).
  void hms(int64_t t64) {
    const auto t = static_cast<int32_t>(t64);
    if (t >= 0 && t < 100 * 3600) {
      const auto u = static_cast<uint32_t>(t);
      digits(u / 3600, 2);
      digits(u / 60 % 60, 2);
      digits(u % 60, 2);
      return;
    }
    num(t / 3600, 2);
    num(t % 3600 / 60, 2);
    num(t % 60, 2);
  }
  // Degrees in deg_width digits, thousandths of a minute in 5, then the hemisphere letter.
  void coord(int32_t v, int deg_width, char pos, char neg) {
    const uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    num(mag / 60000, deg_width);
    digits(mag % 60000, 5);
    ch(v >= 0 ? pos : neg);
  }
};

// True when the line's characters (without its line end) are the rendering.
bool converter_text(const igc_line& l, const rendered& r) {
  return l.content == r.n && std::memcmp(l.text, r.text, r.n) == 0;
}
// Any other text is a line error.
void expect_line(verifier& v, const igc_line& l, const rendered& r) {
  if (!converter_text(l, r)) fail(v, l, fault::not_converter_text);
}

// A line as a text record: length byte (line length minus the CR LF) and that many
// characters from the record letter on. A line of fewer than two characters digests nothing.
// The record's tag is its length: a line of 64 characters or more is no text record of the
// format, which the rules of an RSA-signed stream refuse.
void text_record(verifier& v, const igc_line& l) {
  if (l.len < 2) return;
  uint8_t n = static_cast<uint8_t>(l.len - 2);
  v.work[0] = n;
  std::memcpy(v.work + 1, l.text, n);
  emit(v, v.work, n + 1u, l, igc_record_kind::text);
}

// ---- Times of day ------------------------------------------------------------------------

// The time of the record that a time of day t read from a line is re-encoded into. A time of
// 24 hours or more is the unwrapped form of earlier versions and is taken as it is; any other
// is taken on the day the file has reached, or on the next when it would go back more than
// 12 hours from the latest time (a flight across midnight in the wrapped form). A negative
// time (a field that is no number) is taken as it is.
time_reading read_time(const verifier& v, int64_t t) {
  if (t < 0) return {t, v.day, time_form::unknown};
  if (t >= kDay) return {t, v.day, time_form::unwrapped};
  int64_t day = v.day;
  int64_t time = t + kDay * day;
  if (time < v.last_time - kDay / 2) {
    const int64_t days = (v.last_time - kDay / 2 - time) / kDay + 1;
    day += days;
    time += kDay * days;
  }
  return {time, day, time >= kDay ? time_form::wrapped : time_form::unknown};
}
// True when the reading's form is the file's (or the file has shown none yet).
bool same_form(const verifier& v, const time_reading& r) {
  return r.form == time_form::unknown || v.form == time_form::unknown || r.form == v.form;
}
// Makes the reading the latest time of the file.
void take_time(verifier& v, const time_reading& r) {
  v.day = r.day;
  if (r.time >= 0) v.last_time = r.time;
  if (r.form != time_form::unknown) v.form = r.form;
}
// A record's time as the line of the file's form shows it: wrapped to the time of day, or
// unwrapped.
int64_t shown_time(const verifier& v, int64_t time) {
  return v.form == time_form::unwrapped || time < kDay ? time : time % kDay;
}
// Reads the time of day of a line for a record: a line error when the line's form is not the
// file's.
int64_t line_time(verifier& v, const igc_line& l, int64_t t) {
  const time_reading r = read_time(v, t);
  if (!same_form(v, r)) fail(v, l, fault::not_converter_text);
  take_time(v, r);
  return r.time;
}

// ---- A and H lines -------------------------------------------------------------------------

void handle_a(verifier& v, const igc_line& l) {
  fold(v, R_IDENT, l.text + 1, 8);
  std::memcpy(v.info->manufacturer, l.text + 1, 3);
  v.info->manufacturer[3] = 0;
  const char* p = l.text + 4;
  int32_t serial = 0;
  int32_t flight = 0;
  if (scan_int(p, 5, serial)) {
    v.info->serial = static_cast<uint16_t>(serial);
    if (std::strncmp(p, "FLIGHT:", 7) == 0) {
      p += 7;
      if (scan_int(p, 0, flight)) scan_char(p, v.trailing);
    }
  }
  v.info->flight_number = static_cast<uint16_t>(flight == 0 ? 1 : flight);
  if (v.trailing != 0 && v.trailing != '\r') fail(v, l, fault::not_converter_text);
  // The identity and start records hold the code, the serial number as five digits and the
  // low byte of the flight number; a file has one A line.
  rendered r;
  r.ch('A');
  r.str(l.text + 1, 3);
  r.num(v.info->serial, 5);
  r.str("FLIGHT:");
  r.num(v.info->flight_number & 0xFF, 0);
  expect_line(v, l, r);
  if (v.seen_a) fail(v, l, fault::out_of_order);
  v.seen_a = true;
}

// HFRFW and HFRHW: the version in tenths after the fixed prefix becomes a version byte. The
// first such line only stores its byte; every later one digests the version record.
void handle_version(verifier& v, const igc_line& l, bool firmware) {
  const char* prefix = firmware ? "HFRFWFIRMWAREVERSION:" : "HFRHWHARDWAREVERSION:";
  constexpr size_t kPrefix = 21;
  // The value is located by the prefix; a line with another text there is no version line
  // of this recorder.
  if (std::strncmp(l.text, prefix, kPrefix) != 0) fail(v, l, fault::not_converter_text);
  const char* p = l.text + kPrefix;
  while (is_space(*p)) ++p;  // a word scan skips leading white space
  char word[kLineBuffer];
  size_t n = 0;
  while (*p != 0 && !is_space(*p)) word[n++] = *p++;
  word[n] = 0;
  uint8_t byte = 0;
  if (n > 0) {
    // Tenths, rounded to single precision and truncated; only values an int can hold.
    const double tenths = std::atof(word) * 10.0;
    if (std::fabs(tenths) < 2147483520.0) {  // below the largest float under 2^31
      const float rounded = static_cast<float>(tenths);
      byte = static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(rounded)));
    } else {
      fail(v, l, fault::not_converter_text);
    }
    scan_char(p, v.trailing);
  }
  v.version[firmware ? 2 : 1] = byte;
  char value[16];
  std::snprintf(value, sizeof value, "%1.1f", byte / 10.0);
  rendered r;
  r.str(prefix, kPrefix);
  r.str(value);
  expect_line(v, l, r);
  if (v.version[0] == 0) {
    v.version[0] = TAG_VERSION;
  } else {
    emit(v, v.version, 3, l);
    fold(v, R_IDENT, v.version + 1, 2);
  }
  form_check(v, l);
}

// HFDTE: the date record, and before it the start record; the identity record follows. The
// three records open every binary flight file in this order.
void handle_date(verifier& v, const igc_line& l) {
  const char* p = l.text + 5;
  int32_t day = 0, month = 0, year = 0;
  if (scan_int(p, 2, day) && scan_int(p, 2, month) && scan_int(p, 2, year))
    scan_char(p, v.trailing);
  uint8_t* d = v.info->date_image;
  d[0] = TAG_DATE;
  d[1] = static_cast<uint8_t>(day);
  d[2] = static_cast<uint8_t>(month);
  put16(d + 3, static_cast<uint32_t>(year));
  fold(v, R_DATE, d + 1, 4);
  rendered r;
  r.str("HFDTE");
  r.num(d[1], 2);
  r.num(d[2], 2);
  r.num(be16(d + 3) % 100, 2);
  expect_line(v, l, r);

  uint8_t rec[25] = {};
  rec[0] = TAG_START;
  std::memcpy(rec + 1, FILE_MAGIC, 7);
  rec[9] = static_cast<uint8_t>(v.info->flight_number);
  std::memcpy(rec + 10, d, 5);
  rec[15] = TAG_IDENTITY;
  char ident[16];
  std::snprintf(ident, sizeof ident, "%.3s%05u", v.info->manufacturer,
                static_cast<unsigned>(v.info->serial));
  std::memcpy(rec + 16, ident, std::strlen(ident) > 8 ? 8 : std::strlen(ident));
  emit(v, rec, 1 + LEN_START, l);
  emit(v, rec + 1 + LEN_START, 1 + LEN_DATE, l);
  emit(v, rec + 2 + LEN_START + LEN_DATE, 1 + LEN_IDENTITY, l);
  form_check(v, l);
}

// A header line whose value the CRC registers take through the header image: the line must be
// the converter's, its label and the value as the field holds it (a longer value would be cut
// unseen by the registers).
void expect_header(verifier& v, const igc_line& l, const char* label, const char* value,
                   size_t width) {
  rendered r;
  r.str(label);
  r.str(value, strnlen(value, width));
  if (!converter_text(l, r)) fail_crc(v, l, fault::not_converter_text);
}

// Any other H line: the header image takes the field it names, decode_header the text
// fields of flight_info, and the line becomes a text record.
void handle_header_text(verifier& v, igc_line& l) {
  const char* key = l.text;
  const char* p = l.text + 5;
  int32_t n = 0;
  char* field = reinterpret_cast<char*>(v.header);
  if (std::strncmp(key, "HFFXA", 5) == 0) {
    if (scan_int(p, 3, n)) v.header[HDR_FIX_ACCURACY] = static_cast<uint8_t>(n);
    rendered r;
    r.str("HFFXA");
    r.num(v.header[HDR_FIX_ACCURACY], 3);
    if (!converter_text(l, r)) fail_crc(v, l, fault::not_converter_text);
  } else if (std::strncmp(key, "HFPLT", 5) == 0) {
    esscanf(l.text, field + HDR_PILOT, 19);
    expect_header(v, l, "HFPLTPILOT:", field + HDR_PILOT, 19);
  } else if (std::strncmp(key, "HFGTY", 5) == 0) {
    esscanf(l.text, field + HDR_GLIDER_TYPE, 12);
    expect_header(v, l, "HFGTYGLIDERTYPE:", field + HDR_GLIDER_TYPE, 12);
  } else if (std::strncmp(key, "HFGID", 5) == 0) {
    esscanf(l.text, field + HDR_GLIDER_ID, 8);
    expect_header(v, l, "HFGIDGLIDERID:", field + HDR_GLIDER_ID, 8);
  } else if (std::strncmp(key, "HFDTM", 5) == 0) {
    if (scan_int(p, 0, n)) v.header[HDR_DATUM] = static_cast<uint8_t>(n);
    // The register takes the index only; the name must be the one the index gives.
    const uint8_t datum = v.header[HDR_DATUM];
    rendered r;
    r.str("HFDTM");
    r.num(datum, 3);
    r.str("GPSDATUM:");
    r.str(datum < 103 ? tabela_gpsdatum[datum] : "UNKNOWN");
    if (!converter_text(l, r)) fail_crc(v, l, fault::not_converter_text);
  } else if (std::strncmp(key, "HFCID", 5) == 0) {
    esscanf(l.text, field + HDR_COMPETITION_ID, 4);
    expect_header(v, l, "HFCIDCOMPETITIONID:", field + HDR_COMPETITION_ID, 4);
  } else if (std::strncmp(key, "HFCCL", 5) == 0) {
    char* text = reinterpret_cast<char*>(v.work);
    esscanf(l.text, text, kWorkBuffer);
    expect_header(v, l, "HFCCLCOMPETITIONCLASS:", text, kWorkBuffer);
    uint8_t index = 7;
    for (uint8_t i = 0; i < 7; ++i)
      if (std::strcmp(text, competition_class[i]) == 0) index = i;
    if (index == 7) fold(v, R_EXT, text, std::strlen(text));
    v.header[HDR_CLASS_INDEX] = index;
    v.info->class_index = index;
  } else if (std::strncmp(key, "HFGPS", 5) == 0) {
    esscanf(l.text, field + HDR_GPS_RECEIVER, 60);
    expect_header(v, l, "HFGPSGPS:", field + HDR_GPS_RECEIVER, 60);
    fold(v, R_HEADER, v.header, LEN_HEADER);
  }
  decode_header(l.text, v.info, static_cast<uint8_t>(l.len));
  text_record(v, l);
}

void handle_h(verifier& v, igc_line& l) {
  if (std::strncmp(l.text, "HFRFW", 5) == 0) {
    handle_version(v, l, true);
  } else if (std::strncmp(l.text, "HFRHW", 5) == 0) {
    handle_version(v, l, false);
  } else if (std::strncmp(l.text, "HFDTE", 5) == 0) {
    handle_date(v, l);
  } else {
    handle_header_text(v, l);
  }
}

// ---- I and J lines, extension values -------------------------------------------------------

// The mask bit of an extension code; codes outside the table set none (bit 15 never).
uint16_t extension_bit(const char* code) {
  struct entry {
    const char* code;
    int bit;
  };
  static const entry kCodes[] = {{"FXA", 0},  {"VXA", 1},  {"RPM", 2},  {"GSP", 3},
                                 {"IAS", 4},  {"TAS", 5},  {"HDM", 6},  {"HDT", 7},
                                 {"TRM", 8},  {"TRT", 9},  {"TEN", 10}, {"WDI", 11},
                                 {"WVE", 12}, {"ENL", 13}, {"XX2", 14}, {"VAR", 14}};
  for (const entry& e : kCodes)
    if (std::strcmp(code, e.code) == 0) return static_cast<uint16_t>(1u << e.bit);
  return 0;
}

// See verifier::direct_fix_length. Such a line is never cut by the read limit.
static_assert(35 + 5 * kMaxExtensions <= kMaxContent);
size_t direct_fix_length(const extension* table, int count) {
  size_t end = 35;
  for (int k = 0; k < count; ++k) {
    if (table[k].width < 1 || table[k].width > 5 || static_cast<size_t>(table[k].start) != end + 1)
      return 0;
    end += static_cast<size_t>(table[k].width);
  }
  return end;
}

// I (fix extensions, tag 0xFF) and J (K extensions, tag 0xFE): the extension table and the
// mask record. The tables hold 16 entries; a line that declares more, or an entry that cannot
// be read, fails the form check.
void handle_mask(verifier& v, const igc_line& l, bool fix_line) {
  extension* table = fix_line ? v.fix_ext : v.k_ext;
  const char* p = l.text + 1;
  int32_t declared = 0;
  if (!scan_int(p, 2, declared) || declared < 0) {
    declared = 0;
    fail(v, l, fault::not_converter_text);
  }
  int count = declared;
  if (count > kMaxExtensions) {
    count = kMaxExtensions;
    fail(v, l, fault::not_converter_text);
  }
  uint16_t mask = 0;
  for (int k = 0; k < count; ++k) {
    const char* q = l.text + 3 + 7 * k;
    int32_t start = 0, end = 0;
    char code[4] = {};
    table[k] = extension{};
    if (scan_int(q, 2, start) && scan_int(q, 2, end) && scan_word3(q, code) && start >= 1 &&
        end >= start) {
      table[k] = extension{start, end - start + 1};
      mask |= extension_bit(code);
    } else {
      fail(v, l, fault::not_converter_text);
    }
  }
  if (fix_line) {
    v.fix_count = count;
    v.info->fix_ext_count = static_cast<uint16_t>(count);
    v.direct_fix_length = direct_fix_length(table, count);
  } else {
    v.k_count = count;
    v.info->k_ext_count = static_cast<uint16_t>(count);
  }
  // The converter writes the extensions of the mask in bit order from column 36 (I) or 8 (J),
  // and no line for an empty mask.
  rendered r;
  r.ch(fix_line ? 'I' : 'J');
  r.num(count_extensions(mask), 2);
  for (int bit = 0, pos = fix_line ? 36 : 8; bit < 16; ++bit) {
    if (!(mask & (1u << bit))) continue;
    const int w = extension_codes[bit].width;
    r.num(pos, 2);
    r.num(pos + w - 1, 2);
    r.str(extension_codes[bit].code, 3);
    pos += w;
  }
  expect_line(v, l, r);
  if (mask == 0) fail(v, l, fault::not_converter_text);
  uint8_t rec[5] = {fix_line ? TAG_FIX_MASK : TAG_K_MASK, 0, 0, 0, 0};
  put16(rec + 3, mask);
  fold(v, R_EXT, rec + 3, 2);
  emit(v, rec, 5, l);
  v.trailing = static_cast<unsigned char>(l.text[3 + 7 * declared]);
  form_check(v, l);
}

// ---- Digits at fixed columns ----------------------------------------------------------

int digit(char c) { return c - '0'; }
// The value of the N decimal digits at p, read without a loop.
template <int N>
int32_t number(const char* p) {
  if constexpr (N == 0)
    return 0;
  else
    return number<N - 1>(p) * 10 + digit(p[N - 1]);
}
int32_t number(const char* p, int n) {
  switch (n) {
    case 1:
      return number<1>(p);
    case 2:
      return number<2>(p);
    case 3:
      return number<3>(p);
    case 4:
      return number<4>(p);
    case 5:
      return number<5>(p);
    default: {
      int32_t v = 0;
      for (int i = 0; i < n; ++i) v = v * 10 + digit(p[i]);
      return v;
    }
  }
}
// True when the n characters at p (n at most 8) are all decimal digits. Reads 8 bytes at p,
// which the line buffer always holds for an extension column; the bytes beyond n count as
// digits. Each byte's high nibble must be 3 and stay 3 when 6 is added.
bool all_digits(const char* p, int n) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    const uint64_t keep = n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
    x = (x & keep) | (0x3030303030303030u & ~keep);
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u, kThree = 0x3030303030303030u;
    return (x & kHigh) == kThree && ((x + 0x0606060606060606u) & kHigh) == kThree;
  } else {
    for (int i = 0; i < n; ++i)
      if (!is_digit(p[i])) return false;
    return true;
  }
}

// Reads the extension values of a B or K line into out (2 bytes each, big-endian) and sets
// the trailing character to the one right after the last entry's columns. An entry whose
// columns run past the characters read fails the form check. *converted (when given) stays
// true only when every value is written as the converter writes a signed 16-bit fix extension
// value: its columns all digits, or a minus sign and digits of a value other than zero, and
// the value within -32,768 to 32,767.
void read_extensions(verifier& v, const igc_line& l, const extension* table, int count,
                     uint8_t* out, bool* converted = nullptr) {
  for (int k = 0; k < count; ++k) {
    const extension& e = table[k];
    uint32_t value = 0;
    const size_t first = static_cast<size_t>(e.start - 1);
    if (e.width > 0 && e.width <= 5 && first + static_cast<size_t>(e.width) <= l.len &&
        all_digits(l.text + first, e.width)) {
      // Digits only, nearly every value of a file: what the reading below gives for them.
      value = static_cast<uint32_t>(number(l.text + first, e.width));
      if (converted && value > 32767) *converted = false;
    } else if (e.width > 0) {
      size_t from = first;
      size_t to = from + static_cast<size_t>(e.width);
      if (to > l.len) {
        fail(v, l, fault::not_converter_text);
        to = l.len;
      }
      size_t i = from;
      while (i < to && is_space(l.text[i])) ++i;
      bool negative = false;
      if (i < to && (l.text[i] == '-' || l.text[i] == '+')) negative = l.text[i++] == '-';
      while (i < to && is_digit(l.text[i]))
        value = value * 10 + static_cast<uint32_t>(l.text[i++] - '0');
      if (converted) {
        const bool exact = i == to && from + (negative ? 1 : 0) < to && !is_space(l.text[from]) &&
                           l.text[from] != '+' && e.width <= 5;
        if (!exact || (negative ? value == 0 || value > 32768 : value > 32767)) *converted = false;
      }
      if (negative) value = 0u - value;
    }
    put16(out + 2 * k, value & 0xFFFF);
  }
  v.trailing = 0;
  if (count > 0 && table[count - 1].width > 0) {
    const extension& last = table[count - 1];
    v.trailing = static_cast<unsigned char>(l.text[last.start - 1 + last.width]);
  }
}

// ---- B, K and C lines ----------------------------------------------------------------------

// True when all 8 (or 4) characters at p are decimal digits: each byte's high nibble is 3,
// and stays 3 when 6 is added (0x3A to 0x3F become 0x40 to 0x45; no byte carries).
bool digits8(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u, kThree = 0x3030303030303030u;
  return (x & kHigh) == kThree && ((x + 0x0606060606060606u) & kHigh) == kThree;
}
bool digits4(const char* p) {
  uint32_t x;
  std::memcpy(&x, p, 4);
  return (x & 0xF0F0F0F0u) == 0x30303030u && ((x + 0x06060606u) & 0xF0F0F0F0u) == 0x30303030u;
}

bool in16(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

// The B line is the text the converter writes for the fix record it is re-encoded into: the
// rendering rule of the other lines, checked field by field for speed, since B lines are
// nearly all of a file. The columns first (fixed_fix_columns): digits where the converter
// writes digits, minutes and seconds below 60, thousandths of a minute below 60,000, N or S,
// E or W, each altitude five digits or a minus sign and four. On such a line the fields are
// read at their columns, which gives what the field decoders give for it.
bool fixed_fix_columns(const char* t) {  // zero behind the characters: a short line fails
  return digits8(t + 1) && digits8(t + 6) && digits8(t + 15) && digits4(t + 26) &&
         digits4(t + 31) && t[3] <= '5' && t[5] <= '5' && t[9] <= '5' && t[18] <= '5' &&
         (t[14] == 'N' || t[14] == 'S') && (t[23] == 'E' || t[23] == 'W') &&
         (is_digit(t[25]) || t[25] == '-') && (is_digit(t[30]) || t[30] == '-');
}

int32_t fixed_altitude(const char* p) { return p[0] == '-' ? -number<4>(p + 1) : number<5>(p); }

// Then the values (converted_fix): a zero position north or east, no altitude "-0000", and
// what the record's 16-bit fields carry: the time 0 to 65,535 s after the origin, the position
// within -32,768 to 32,767 of it, signed 16-bit altitudes, no characters behind the extension
// columns. A blank for a leading zero, a time before the origin or a position 65,536 units away
// would give the same record bytes. The extension values are checked as they are read
// (read_extensions); their columns follow from the I line, which is itself checked.
bool converted_fix(const verifier& v, const char* t, int64_t time, int64_t lat, int64_t lon,
                   int32_t press, int32_t gnss) {
  if ((t[14] == 'S' && lat == 0) || (t[23] == 'W' && lon == 0)) return false;
  if ((t[25] == '-' && press == 0) || (t[30] == '-' && gnss == 0)) return false;
  if (!in16(press) || !in16(gnss)) return false;
  const int64_t dt = time - v.origin.time;
  if (dt < 0 || dt > 0xFFFF || !in16(lat - v.origin.latitude) || !in16(lon - v.origin.longitude))
    return false;
  return true;
}

// The length of the converter's B line under the current I line: 35 characters and the
// extension columns.
size_t fix_line_length(const verifier& v) {
  size_t end = 35;
  for (int k = 0; k < v.fix_count; ++k) end += static_cast<size_t>(v.fix_ext[k].width);
  return end;
}

struct fix_fields {
  uint32_t time;
  int32_t lat, lon, press, gnss;
};

// The fields of a line that passed fixed_fix_columns, read at their columns digit by digit.
fix_fields fixed_fields(const char* t) {
  fix_fields f;
  f.time =
      static_cast<uint32_t>(number<2>(t + 1) * 3600 + number<2>(t + 3) * 60 + number<2>(t + 5));
  f.lat = number<2>(t + 7) * 60000 + number<5>(t + 9);
  if (t[14] == 'S') f.lat = -f.lat;
  f.lon = number<3>(t + 15) * 60000 + number<5>(t + 18);
  if (t[23] == 'W') f.lon = -f.lon;
  f.press = fixed_altitude(t + 25);
  f.gnss = fixed_altitude(t + 30);
  return f;
}

// The 8 digits at p (which must all be digits) as 8 bytes of their values, the first digit in
// the lowest byte.
uint64_t digit_bytes(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x - 0x3030303030303030u;
}
// Pairs of digits: the two-digit values of digits 0-1, 2-3, 4-5 and 6-7 in bytes 0, 2, 4, 6.
uint64_t digit_pairs(uint64_t d) { return d * 10 + (d >> 8); }
// The 8-digit decimal number whose digit bytes are d.
uint32_t number8(uint64_t d) {
  const uint64_t p = digit_pairs(d);
  constexpr uint64_t kMask = 0x000000FF000000FFu;
  return static_cast<uint32_t>(
      ((p & kMask) * (100 + (1000000ull << 32)) + ((p >> 16) & kMask) * (1 + (10000ull << 32))) >>
      32);
}

// fixed_fields eight digits at a time: the same values for every line that passed
// fixed_fix_columns.
fix_fields fixed_fields_wide(const char* t) {
  fix_fields f;
  // HHMMSS and the latitude degrees; then a seconds digit, the degrees and the latitude
  // minutes; then the longitude degrees and minutes.
  const uint64_t a = digit_pairs(digit_bytes(t + 1));
  f.time = static_cast<uint32_t>((a & 0xFF) * 3600 + (a >> 16 & 0xFF) * 60 + (a >> 32 & 0xFF));
  f.lat = static_cast<int32_t>((a >> 48 & 0xFF) * 60000 + number8(digit_bytes(t + 6)) % 100000);
  if (t[14] == 'S') f.lat = -f.lat;
  const uint32_t lon = number8(digit_bytes(t + 15));
  f.lon = static_cast<int32_t>(lon / 100000 * 60000 + lon % 100000);
  if (t[23] == 'W') f.lon = -f.lon;
  f.press = fixed_altitude(t + 25);
  f.gnss = fixed_altitude(t + 30);
  return f;
}

// The fix record's first 11 bytes into rec, the global fix, and the folds of the fix fields
// (with a pending event's). The extension values and the digest are the caller's.
void fix_record_head(verifier& v, uint8_t* rec, int validity, const fix_fields& f) {
  fix.validity = static_cast<char>(validity);
  fix.time = static_cast<int32_t>(f.time);
  fix.latitude = f.lat;
  fix.longitude = f.lon;
  fix.pressure_alt = static_cast<int16_t>(f.press);
  fix.gnss_alt = static_cast<int16_t>(f.gnss);

  rec[0] = validity == 'A' ? TAG_FIX_VALID : validity == 'V' ? TAG_FIX_INVALID : 0x00;
  put16(rec + 1, f.time - static_cast<uint32_t>(v.origin.time));
  put16(rec + 3, static_cast<uint32_t>(f.lat) - static_cast<uint32_t>(v.origin.latitude));
  put16(rec + 5, static_cast<uint32_t>(f.lon) - static_cast<uint32_t>(v.origin.longitude));
  put16(rec + 7, static_cast<uint32_t>(f.press));
  put16(rec + 9, static_cast<uint32_t>(f.gnss));

  if (v.event_pending) {
    v.event_pending = false;
    fold32(v, R_EVENT, f.time);
    fold(v, R_EVENT, v.event_code, 3);
  }
  fold32(v, R_LAT, static_cast<uint32_t>(f.lat));
  fold32(v, R_LON, static_cast<uint32_t>(f.lon));
  fold32(v, R_TIME, f.time);
  fold16(v, R_GNSS, f.gnss);
  fold16(v, R_PRESS, f.press);
  uint8_t vc = static_cast<uint8_t>(validity);
  fold(v, R_DATE, &vc, 1);
}

void handle_b(verifier& v, const igc_line& l) {
  fix_fields f{};
  int validity = 0;
  const char* t = l.text;
  const bool fixed_columns = fixed_fix_columns(t);
  if (fixed_columns) {
    f = fixed_fields(t);
    validity = static_cast<unsigned char>(t[24]);
    v.trailing = static_cast<unsigned char>(t[35]);
  } else {
    decode_time(t + 1, &f.time);
    decode_latlon(t + 7, &f.lat, &f.lon);
    const char* p = t + 24;
    if (scan_char(p, validity) && scan_int(p, 5, f.press) && scan_int(p, 5, f.gnss))
      scan_char(p, v.trailing);
  }
  f.time = static_cast<uint32_t>(line_time(v, l, static_cast<int32_t>(f.time)));
  uint8_t rec[11 + 1 + 2 * kMaxExtensions];
  fix_record_head(v, rec, validity, f);
  emit(v, rec, 11, l);

  bool converted = true;
  if (v.fix_count > 0) {
    uint8_t* ext = rec + 11;
    ext[0] = TAG_FIX_EXT;
    read_extensions(v, l, v.fix_ext, v.fix_count, ext + 1, &converted);
    fold(v, R_EXT, ext + 1, 2u * static_cast<unsigned>(v.fix_count));
    emit(v, ext, 1 + 2u * static_cast<unsigned>(v.fix_count), l);
  }
  form_check(v, l);

  if (!fixed_columns || !converted ||
      !converted_fix(v, t, static_cast<int32_t>(f.time), f.lat, f.lon, f.press, f.gnss) ||
      l.content != fix_line_length(v))
    fail(v, l, fault::not_converter_text);
}

// The direct reading of a B line where it lies in the read window, for the lines that
// handle_b would find to be the converter's: validity A or V, the fields at their columns,
// the extension values in the I line's columns from 36 on, each of one to five digits and at
// most 32,767, and the line end (CR LF, LF or CR) right behind them. Every character is then a
// digit or a letter, so the line holds no zero byte, no 0x1A and no earlier line end, and is
// shorter than the read limit. On such a line it has the effects of handle_b on the line
// read; on any other line it changes nothing and returns 0, and the line takes the general
// path. The line must also end in the file's line-end style and stand where the converter
// writes a B line, and its time be of the file's form. Returns the bytes taken with the line
// end. avail bytes lie at s, and 8 more may be read.
size_t direct_fix_line(verifier& v, const char* s, size_t avail) {
  const size_t end = v.direct_fix_length;  // at most 35 + 16 * 5, below the read limit
  if (end == 0 || end >= avail || v.prev != line_kind::other) return 0;
  if (s[0] != 'B' || (s[24] != 'A' && s[24] != 'V') || (s[end] != '\r' && s[end] != '\n') ||
      !fixed_fix_columns(s))
    return 0;
  const bool crlf = s[end] == '\r' && end + 1 < avail && s[end + 1] == '\n';
  const line_end ends = crlf ? line_end::crlf : s[end] == '\r' ? line_end::cr : line_end::lf;
  if (ends != v.style) return 0;
  for (size_t i = 35; i < end; i += 8)
    if (!all_digits(s + i, end - i < 8 ? static_cast<int>(end - i) : 8)) return 0;
  uint8_t rec[11 + 1 + 2 * kMaxExtensions];
  uint8_t* ext = rec + 12;
  const char* p = s + 35;
  for (int k = 0; k < v.fix_count; ++k) {
    const int w = v.fix_ext[k].width;
    const int32_t value = number(p, w);
    if (value > 32767) return 0;
    put16(ext + 2 * k, static_cast<uint32_t>(value));
    p += w;
  }
  fix_fields f = fixed_fields_wide(s);
  // Nearly every fix is on the first day and not far from the time before it.
  const bool same_day = v.day == 0 && f.time < kDay && f.time >= v.last_time - kDay / 2;
  const time_reading time =
      same_day ? time_reading{f.time, 0, time_form::unknown} : read_time(v, f.time);
  if (!same_form(v, time) || !converted_fix(v, s, time.time, f.lat, f.lon, f.press, f.gnss))
    return 0;
  take_time(v, time);
  f.time = static_cast<uint32_t>(time.time);

  fix_record_head(v, rec, s[24], f);
  size_t n = 11;
  if (v.fix_count > 0) {
    rec[n++] = TAG_FIX_EXT;
    fold(v, R_EXT, ext, 2u * static_cast<unsigned>(v.fix_count));
    n += 2u * static_cast<unsigned>(v.fix_count);
  }
  if (record_sink) {
    const uint64_t line = reader.line_number() + 1;
    record_sink(record_sink_context, igc_record_kind::record, rec, 11, line);
    if (n > 11) record_sink(record_sink_context, igc_record_kind::record, rec + 11, n - 11, line);
  }
  // A B line digests fewer bytes than its own length (16 or so of some 41 and more), so a file
  // within its budget before the line is within it after: no check is needed.
  if (!v.over_budget) {
    v.digested += n;
    digest_within_budget(rec, n);
  }
  v.trailing = '\r';  // the line end, as handle_b sees it
  return end + (crlf ? 2 : 1);
}

// A K line re-encodes into a K data record. Without a J line the converter writes no K line
// that carries values, and a reader takes one as data: nothing is digested for it, and it is
// a line error.
void handle_k(verifier& v, const igc_line& l) {
  if (v.k_count == 0) return fail(v, l, fault::no_k_extensions);
  uint32_t decoded = 0;
  decode_time(l.text + 1, &decoded);
  const auto ktime = static_cast<uint32_t>(line_time(v, l, static_cast<int32_t>(decoded)));
  uint8_t rec[2 + 2 * kMaxExtensions];
  rec[0] = TAG_K_DATA;
  rec[1] = static_cast<uint8_t>(ktime - static_cast<uint32_t>(fix.time));
  read_extensions(v, l, v.k_ext, v.k_count, rec + 2);
  emit(v, rec, 2 + 2u * static_cast<unsigned>(v.k_count), l);
  fold32(v, R_TIME, ktime);
  fold(v, R_EXT, rec + 2, 2u * static_cast<unsigned>(v.k_count));
  form_check(v, l);

  // The K time is the fix time plus the unsigned offset byte, the values 16-bit unsigned.
  rendered r;
  r.ch('K');
  r.hms(shown_time(v, static_cast<int64_t>(static_cast<uint32_t>(fix.time) + rec[1])));
  for (int k = 0; k < v.k_count; ++k) r.num(be16(rec + 2 + 2 * k), v.k_ext[k].width);
  expect_line(v, l, r);
}

// Line-level flags that no converted line carries: a line longer than the read limit, a
// zero byte, which the text scans would silently stop at, or the end-of-file character, at
// which some readers stop reading; and a line end of another style than the file's first
// (a reader that splits at LF alone takes two lines joined by a lone CR as one). A line
// without a line end is the last of the file, or a part of a longer line.
void note_line(verifier& v, const igc_line& l) {
  if (l.cut) fail(v, l, fault::line_too_long);
  if (l.has_nul) fail(v, l, fault::zero_byte);
  if (l.has_eof) fail(v, l, fault::eof_character);
  if (l.end == line_end::none) return;
  if (v.style == line_end::none) v.style = l.end;
  if (l.end != v.style) fail(v, l, fault::mixed_line_ends);
}

// A task declaration: the first C line and the point lines after it make one task record.
// The line that ends the block is held for the main loop.
void handle_c(verifier& v) {
  uint8_t task[1 + LEN_TASK] = {};
  uint8_t* t = task + 1;
  task[0] = TAG_TASK;
  const igc_line& first = v.line;
  const char* p = first.text + 1;
  int32_t dd = 0, dm = 0, dy = 0, fd = 0, fm = 0, fy = 0, number = 0, points = 0;
  uint32_t decl_time = 0;
  int trailing = 0;
  if (scan_int(p, 2, dd) && scan_int(p, 2, dm)) scan_int(p, 2, dy);
  decode_time(first.text + 7, &decl_time);
  p = first.text + 13;
  if (scan_int(p, 2, fd) && scan_int(p, 2, fm) && scan_int(p, 2, fy) && scan_int(p, 4, number) &&
      scan_int(p, 2, points))
    scan_char(p, trailing);
  put32(t, decl_time);
  t[4] = static_cast<uint8_t>(dd);
  t[5] = static_cast<uint8_t>(dm);
  t[6] = static_cast<uint8_t>(dy);
  t[7] = static_cast<uint8_t>(fd);
  t[8] = static_cast<uint8_t>(fm);
  t[9] = static_cast<uint8_t>(fy);
  put16(t + 10, static_cast<uint32_t>(number));
  t[12] = static_cast<uint8_t>(points);
  rendered head;
  head.ch('C');
  for (int i = 4; i <= 6; ++i) head.num(t[i], 2);
  head.hms(static_cast<int32_t>(decl_time));
  for (int i = 7; i <= 9; ++i) head.num(t[i], 2);
  head.num(static_cast<int16_t>(be16(t + 10)), 4);
  head.num(static_cast<int8_t>(t[12]), 2);
  expect_line(v, first, head);

  int filled = 0;
  igc_line& next = v.held_line;
  bool more = reader.next(next);
  while (more && next.text[0] == 'C') {
    note_line(v, next);
    if (filled < kTaskPoints) {
      int32_t lat = 0, lon = 0;
      decode_latlon(next.text + 1, &lat, &lon);
      t[13 + filled] = 1;
      put32(t + 25 + 4 * filled, static_cast<uint32_t>(lon));
      put32(t + 73 + 4 * filled, static_cast<uint32_t>(lat));
      // The name is the rest of the line without the CR LF the converter ends it with; any
      // other line end stays part of the name and so cannot match the record.
      size_t from = 18, to = next.len;
      if (to >= from + 2 && next.text[to - 2] == '\r' && next.text[to - 1] == '\n') to -= 2;
      size_t len = to > from ? to - from : 0;
      if (len > 8) {
        len = 8;
        fail(v, next, fault::not_converter_text);
      }
      std::memcpy(t + 121 + 9 * filled, next.text + from, len);
      rendered r;
      r.ch('C');
      r.coord(lat, 2, 'N', 'S');
      r.coord(lon, 3, 'E', 'W');
      const char* name = reinterpret_cast<const char*>(t + 121 + 9 * filled);
      r.str(name, strnlen(name, 8));
      expect_line(v, next, r);
      ++filled;
    } else {
      fail(v, next, fault::too_many_points);  // the task record has twelve slots
    }
    more = reader.next(next);
  }
  if (filled > 0) {
    t[13] = 3;
    t[13 + filled - 1] = 2;
  }
  emit(v, task, sizeof task, first);
  fold(v, R_TASK, t, LEN_TASK);

  // flight_info keeps the task image with its multi-byte fields in host order.
  std::memcpy(v.info->task_image, task, sizeof task);
  uint8_t* img = v.info->task_image + 1;
  int32_t host32 = static_cast<int32_t>(decl_time);
  std::memcpy(img, &host32, 4);
  int16_t host16 = static_cast<int16_t>(number);
  std::memcpy(img + 10, &host16, 2);
  for (int i = 0; i < 2 * kTaskPoints; ++i) {
    host32 = static_cast<int32_t>(be32(t + 25 + 4 * i));
    std::memcpy(img + 25 + 4 * i, &host32, 4);
  }

  v.held = more;
  v.trailing = trailing;
  form_check(v, first);
}

// ---- E and L lines ---------------------------------------------------------------------

void handle_e(verifier& v, const igc_line& l) {
  std::memcpy(v.event_code, l.text + 7, 3);
  v.event_pending = true;
  text_record(v, l);
}

// True for an L line of another maker's code that is not digested: readers take it as a
// comment, and the signature does not cover it. Only the ORIGIN form counts even then; the
// UNKNOWN and EMPTY forms of another code are never digested.
bool ignored_l_line(const verifier& v, const igc_line& l) {
  if (std::strncmp(l.text + 1, v.info->manufacturer, 3) == 0) return false;
  const char* rest = l.text + 4;
  if (std::strncmp(rest, "ORIGIN", 6) == 0) return false;
  if (std::strncmp(rest, "UNKNOWN", 7) == 0 || std::strncmp(rest, "EMPTY", 5) == 0) return true;
  // A KVT line in the file of a recorder of this type and firmware is a text record.
  return !(v.version[2] == 13 && std::strcmp(v.info->recorder_type, "ORBETRONICAL,TANDRIL") == 0 &&
           std::strncmp(l.text + 1, "KVT", 3) == 0);
}

// An own-code L UNKNOWN line: the converter writes the tag and payload of an unknown record
// as hexadecimal pairs, 20 bytes a line. An RSA-signed stream holds no unknown record, so
// there it is a line error. In a CRC-signed file it must be the converter's text, and a line
// that does not continue a full line before it begins with the tag of an unknown kind.
void handle_unknown(verifier& v, const igc_line& l, bool continues) {
  const uint16_t n = decode_hex(l.text + 11, v.work, kWorkBuffer);
  fail_rsa(v, l, fault::unknown_line);
  rendered r;
  r.ch('L');
  r.str(v.info->manufacturer, 3);
  r.str("UNKNOWN");
  for (uint16_t i = 0; i < n && i < kUnknownLineBytes; ++i) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    r.ch(kHex[v.work[i] >> 4]);
    r.ch(kHex[v.work[i] & 15]);
  }
  if (n == 0 || n > kUnknownLineBytes || !converter_text(l, r)) fail_crc(v, l, fault::unknown_line);
  if (n > 0 && !continues) {
    const uint8_t tag = v.work[0];
    if (tag == TAG_PADDING || is_text_tag(tag) || is_known_tag(tag))
      fail_crc(v, l, fault::unknown_line);
    v.rules.record(tag, v.work + 1, n - 1u, l.number, static_cast<uint8_t>(l.text[0]));
  }
  v.unknown_full = n == kUnknownLineBytes;
  if (n > 0) emit(v, v.work, n, l, igc_record_kind::unknown);
}

void handle_l(verifier& v, const igc_line& l, bool unknown_continues) {
  bool match = std::strncmp(l.text + 1, v.info->manufacturer, 3) == 0;
  const char* rest = l.text + 4;
  if (std::strncmp(rest, "ORIGIN", 6) == 0) {
    uint32_t decoded = 0;
    int32_t lat = 0, lon = 0;
    decode_time(l.text + 10, &decoded);
    decode_latlon(l.text + 16, &lat, &lon);
    const int64_t time = line_time(v, l, static_cast<int32_t>(decoded));
    v.origin = origin_state{static_cast<int32_t>(time), lat, lon};
    if (match) {
      uint8_t rec[1 + LEN_ORIGIN];
      rec[0] = TAG_ORIGIN;
      put32(rec + 1, static_cast<uint32_t>(time));
      put32(rec + 5, static_cast<uint32_t>(lat));
      put32(rec + 9, static_cast<uint32_t>(lon));
      emit(v, rec, sizeof rec, l);
    } else {
      // An origin the digest does not hold would move every fix after it.
      fail(v, l, fault::foreign_origin);
    }
    v.trailing = static_cast<unsigned char>(l.text[33]);
    form_check(v, l);
    rendered r;
    r.ch('L');
    r.str(v.info->manufacturer, 3);
    r.str("ORIGIN");
    r.hms(shown_time(v, time));
    r.coord(lat, 2, 'N', 'S');
    r.coord(lon, 3, 'E', 'W');
    expect_line(v, l, r);
  } else if (!match) {
    if (!ignored_l_line(v, l)) text_record(v, l);
  } else if (std::strncmp(rest, "UNKNOWN", 7) == 0) {
    handle_unknown(v, l, unknown_continues);
  } else if (std::strncmp(rest, "EMPTY", 5) == 0) {
    // Padding, which the converter skips: it writes no such line.
    fail(v, l, fault::empty_line);
    const char* p = l.text + 9;
    int32_t n = 0;
    scan_int(p, 0, n);
    if (n > 0) {
      if (n > v.empty_left) {
        v.empty_left = 0;
        return;
      }
      v.empty_left -= n;
      static const uint8_t zeros[kWorkBuffer] = {};
      for (int32_t left = n; left > 0; left -= static_cast<int32_t>(kWorkBuffer))
        emit(v, zeros,
             left > static_cast<int32_t>(kWorkBuffer) ? kWorkBuffer : static_cast<size_t>(left), l,
             igc_record_kind::padding);
    }
  } else {
    text_record(v, l);
  }
}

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

Verdict handle_g(verifier& v, verdict_reason* why) {
  char text[kLineBuffer + 1] = {};
  size_t len = v.line.len;
  std::memcpy(text, v.line.text, len);
  igc_line& next = v.held_line;
  // A G line with nothing after its letter is refused by readers; the converter writes none.
  if (v.line.content == 1) fail(v, v.line, fault::not_converter_text);
  bool more = reader.next(next);
  while (more && next.text[0] == 'G' && len + next.len < kLineBuffer) {
    if (next.content == 1) fail(v, next, fault::not_converter_text);
    note_line(v, next);
    size_t cut = 0;
    while (cut < len && text[cut] != '\r' && text[cut] != '\n') ++cut;
    std::memcpy(text + cut, next.text + 1, next.len - 1);
    len = cut + next.len - 1;
    text[len] = 0;
    more = reader.next(next);
  }
  // Readers take whatever follows as more of the flight, so after the G record only empty
  // lines may follow, and the end-of-file character 0x1A as the last byte.
  for (; more; more = reader.next(next)) {
    if (next.end != line_end::none && next.end != v.style) fail(v, next, fault::mixed_line_ends);
    if (next.content == 0 && !next.has_nul) continue;
    if (next.len == 1 && next.text[0] == '\x1A' && reader.at_end()) continue;
    fail(v, next, fault::after_g_record);
    break;
  }
  std::memcpy(last_registers, v.reg, sizeof v.reg);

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
      return verify_signature(v.work + 2, static_cast<int16_t>(n - 2), key);
    }
    case '2': {
      if (faulted(v, false, why)) return Verdict::rsa_igc_bad;
      uint16_t n = decode_hex(text + 2, v.work, kWorkBuffer);
      v.info->signature_bits = static_cast<uint16_t>(8 * n);
      return verify_signature(v.work, static_cast<int16_t>(n), -1);
    }
    default: {
      if (faulted(v, true, why)) return Verdict::crc_igc_bad;
      char letters[22];
      for (int r = 0; r < R_COUNT; ++r) {
        letters[2 * r] = static_cast<char>((v.reg[r] >> 4) + 'A');
        letters[2 * r + 1] = static_cast<char>((v.reg[r] & 15) + 'E');
      }
      return len >= 23 && std::memcmp(text + 1, letters, 22) == 0 ? Verdict::crc_ok
                                                                  : Verdict::crc_bad;
    }
  }
}

// The next line by direct_fix_line when it is such a line; false leaves it unread.
bool take_direct_fix_line(verifier& v) {
  size_t avail = 0;
  const char* s = reader.window(&avail);
  const size_t taken = direct_fix_line(v, s, avail);
  if (taken > 0) reader.advance_line(taken);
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

}  // namespace

Verdict decode_verify_igc(FILE* file, flight_info* info, progress cb, verdict_reason* why) {
  static verifier v;  // large buffers; one file is verified at a time
  v = verifier{};
  if (why) *why = verdict_reason{};
  reader.start(file);
  v.info = info;
  crc_init(v.reg, R_COUNT);
  read_init(file, info, FILE_TYPE_IGC);
  fix = fix_state{};
  MD5Init();

  for (;;) {
    if (cb) cb(static_cast<uint32_t>(reader.position()));
    if (v.held) {
      v.held = false;
      std::memcpy(&v.line, &v.held_line, sizeof v.line);
    } else if (direct_fix_lines && take_direct_fix_line(v)) {
      continue;
    } else if (!reader.next(v.line)) {
      std::memcpy(last_registers, v.reg, sizeof v.reg);
      reader.finish();
      return Verdict::no_signature;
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
      case 'G': {
        const Verdict result = handle_g(v, why);
        reader.finish();
        return result;
      }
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
}

void verify_igc_registers(uint8_t registers[11]) {
  std::memcpy(registers, last_registers, R_COUNT);
}

void verify_igc_direct_fix_lines(bool on) { direct_fix_lines = on; }

void verify_igc_record_sink(igc_record_sink sink, void* context) {
  record_sink = sink;
  record_sink_context = context;
}
