// The IGC verifier's fix lines and their extensions: the I and J lines that declare the
// extension columns, the B lines (nearly all of a file, so their reading has a fast case for
// the converter's own text) and the K lines.
#include <bit>
#include <cstring>

#include "format/byte_order.h"
#include "format/igc_digits.h"
#include "format/record_walk.h"
#include "vali/detail/decode.h"
#include "vali/detail/igc_verifier.h"

namespace igc_check {

using igc::is_digit;
using igc::is_space;
using igc::kMaxContent;
using igc::scan_char;
using igc::scan_int;
using igc::scan_word3;
using igc_digits::all_digits;
using igc_digits::all_digits4;
using igc_digits::all_digits8;

namespace {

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
bool in16(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

// The B line is the text the converter writes for the fix record it is re-encoded into: the
// rendering rule of the other lines, checked field by field for speed, since B lines are
// nearly all of a file. The columns first (fixed_fix_columns): digits where the converter
// writes digits, minutes and seconds below 60, thousandths of a minute below 60,000, N or S,
// E or W, each altitude five digits or a minus sign and four. On such a line the fields are
// read at their columns, which gives what the field decoders give for it.
bool fixed_fix_columns(const char* t) {  // zero behind the characters: a short line fails
  return all_digits8(t + 1) && all_digits8(t + 6) && all_digits8(t + 15) && all_digits4(t + 26) &&
         all_digits4(t + 31) && t[3] <= '5' && t[5] <= '5' && t[9] <= '5' && t[18] <= '5' &&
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
  // The converter's fix time is the origin's count plus the offset in 32 bits.
  const int64_t dt = time - v.origin_time;
  if (time > UINT32_MAX || dt < 0 || dt > 0xFFFF || !in16(lat - v.origin.latitude) ||
      !in16(lon - v.origin.longitude))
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

// The 8 digits at p (which must all be digits) as 8 bytes of their values, the first digit in
// the lowest byte.
uint64_t digit_bytes(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::big) x = byte_swap64(x);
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

// The fields of a line that passed fixed_fix_columns, read at their columns eight digits at a
// time.
fix_fields fixed_fields(const char* t) {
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

// The fix record's first 11 bytes into rec, the verifier's fix, and the folds of the fix fields
// (with a pending event's). The extension values and the digest are the caller's.
void fix_record_head(verifier& v, uint8_t* rec, int validity, const fix_fields& f) {
  v.fix.validity = static_cast<char>(validity);
  v.fix.time = static_cast<int32_t>(f.time);
  v.fix.latitude = f.lat;
  v.fix.longitude = f.lon;
  v.fix.pressure_alt = static_cast<int16_t>(f.press);
  v.fix.gnss_alt = static_cast<int16_t>(f.gnss);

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

// The fast case of the B-line reading, for a line that is exactly the converter's text: the
// `length` characters at s (8 more bytes behind them may be read) are a B line of validity A
// or V with the fields at their columns and the extension values in the I line's columns from
// 36 on, each of one to five digits and at most 32,767, its time is of the file's form and its
// values are what the record's fields carry. Every character is then a digit or a letter, so
// the line holds no zero byte, no 0x1A and no line end, and is shorter than the read limit.
// On such a line it has every effect of the general reading of handle_b and returns true; on
// any other line it changes nothing and returns false.
bool read_converter_fix(verifier& v, const char* s, size_t length, uint64_t line) {
  const size_t end = v.direct_fix_length;  // at most 35 + 16 * 5, below the read limit
  if (end == 0 || length != end) return false;
  if (s[0] != 'B' || (s[24] != 'A' && s[24] != 'V') || !fixed_fix_columns(s)) return false;
  for (size_t i = 35; i < end; i += 8)
    if (!all_digits(s + i, end - i < 8 ? static_cast<int>(end - i) : 8)) return false;
  uint8_t rec[11 + 1 + 2 * kMaxExtensions];
  uint8_t* ext = rec + 12;
  const char* p = s + 35;
  for (int k = 0; k < v.fix_count; ++k) {
    const int w = v.fix_ext[k].width;
    const int32_t value = number(p, w);
    if (value > 32767) return false;
    put16(ext + 2 * k, static_cast<uint32_t>(value));
    p += w;
  }
  fix_fields f = fixed_fields(s);
  const time_reading time = read_time_after(v, v.origin_time, v.origin_day_time, f.time);
  if (!same_form(v, time) || !converted_fix(v, s, time.time, f.lat, f.lon, f.press, f.gnss))
    return false;
  take_time(v, time);
  f.time = static_cast<uint32_t>(time.time);

  fix_record_head(v, rec, s[24], f);
  size_t n = 11;
  if (v.fix_count > 0) {
    rec[n++] = TAG_FIX_EXT;
    fold(v, R_EXT, ext, 2u * static_cast<unsigned>(v.fix_count));
    n += 2u * static_cast<unsigned>(v.fix_count);
  }
  if (v.sink) {
    v.sink(v.sink_context, igc_record_kind::record, rec, 11, line);
    if (n > 11) v.sink(v.sink_context, igc_record_kind::record, rec + 11, n - 11, line);
  }
  // A B line digests fewer bytes than its own length (16 or so of some 41 and more), so a file
  // within its budget before the line is within it after: no check is needed.
  if (!v.over_budget) {
    v.digested += n;
    digest_within_budget(v, rec, n);
  }
  v.trailing = '\r';  // the line end, as the general reading sees it
  return true;
}

}  // namespace

// ---- I and J lines -----------------------------------------------------------------------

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
      mask |= extension_mask_bit(code);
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

// ---- B lines -----------------------------------------------------------------------------

void handle_b(verifier& v, const igc_line& l) {
  if (read_converter_fix(v, l.text, l.content, l.number)) return;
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
  const int64_t time = line_time(v, l, v.origin_time, static_cast<int32_t>(f.time));
  f.time = static_cast<uint32_t>(time);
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

  if (!fixed_columns || !converted || !converted_fix(v, t, time, f.lat, f.lon, f.press, f.gnss) ||
      l.content != fix_line_length(v))
    fail(v, l, fault::not_converter_text);
}

size_t direct_fix_line(verifier& v, const char* s, size_t avail) {
  const size_t end = v.direct_fix_length;
  if (end == 0 || end >= avail || v.prev != line_kind::other) return 0;
  if (s[end] != '\r' && s[end] != '\n') return 0;
  const bool crlf = s[end] == '\r' && end + 1 < avail && s[end + 1] == '\n';
  const line_end ends = crlf ? line_end::crlf : s[end] == '\r' ? line_end::cr : line_end::lf;
  if (ends != v.style || !read_converter_fix(v, s, end, v.lines->line_number() + 1)) return 0;
  return end + (crlf ? 2 : 1);
}

// ---- K lines -----------------------------------------------------------------------------

void handle_k(verifier& v, const igc_line& l) {
  if (v.k_count == 0) return fail(v, l, fault::no_k_extensions);
  uint32_t decoded = 0;
  decode_time(l.text + 1, &decoded);
  const auto ktime = static_cast<uint32_t>(
      line_time(v, l, static_cast<uint32_t>(v.fix.time), static_cast<int32_t>(decoded)));
  uint8_t rec[2 + 2 * kMaxExtensions];
  rec[0] = TAG_K_DATA;
  rec[1] = static_cast<uint8_t>(ktime - static_cast<uint32_t>(v.fix.time));
  read_extensions(v, l, v.k_ext, v.k_count, rec + 2);
  emit(v, rec, 2 + 2u * static_cast<unsigned>(v.k_count), l);
  fold32(v, R_TIME, ktime);
  fold(v, R_EXT, rec + 2, 2u * static_cast<unsigned>(v.k_count));
  form_check(v, l);

  // The K time is the fix time plus the unsigned offset byte, the values 16-bit unsigned.
  rendered r;
  r.ch('K');
  r.hms(shown_time(v, static_cast<uint32_t>(static_cast<uint32_t>(v.fix.time) + rec[1])));
  for (int k = 0; k < v.k_count; ++k) r.num(be16(rec + 2 + 2 * k), v.k_ext[k].width);
  expect_line(v, l, r);
}

}  // namespace igc_check
