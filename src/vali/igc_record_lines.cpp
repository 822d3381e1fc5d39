// The IGC verifier's C, E and L lines: the task declaration, the events and the L lines, of
// this maker's code (origins, unknown records, padding) and of others.
#include <cstring>

#include "format/byte_order.h"
#include "format/record_walk.h"
#include "format/task_record.h"
#include "vali/detail/decode.h"
#include "vali/detail/igc_verifier.h"

namespace igc_check {

using igc::scan_char;
using igc::scan_int;

namespace {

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
  if (n > 0 && continues && v.open_unknown >= 0) v.open_unknown_bytes += n;
  if (n > 0 && !continues) {
    end_unknown_record(v, l);
    v.open_unknown = v.work[0];
    v.open_unknown_bytes = n;
    const uint8_t tag = v.work[0];
    if (tag == TAG_PADDING || is_text_tag(tag) || is_known_tag(tag))
      fail_crc(v, l, fault::unknown_line);
    v.rules.record(tag, v.work + 1, n - 1u, l.number, static_cast<uint8_t>(l.text[0]));
  }
  v.unknown_full = n == kUnknownLineBytes;
  if (n > 0) emit(v, v.work, n, l, igc_record_kind::unknown);
}

// The time field of an L ORIGIN line from character 10: the converter writes the hours of
// the recorder's count in two digits, or in more past 99 hours, then minutes and seconds, and
// the latitude behind them in seven digits before its N or S. Returns the field's width (6
// unless more digits stand before the latitude) and the count it gives in *time (the hours
// of a longer field saturate, past what 32 bits hold).
size_t origin_time_field(const igc_line& l, int64_t* time) {
  size_t end = 10;
  while (end < l.content && igc::is_digit(l.text[end])) ++end;
  const size_t width =
      end - 10 > 6 + 7 && (l.text[end] == 'N' || l.text[end] == 'S') ? end - 17 : 6;
  if (width == 6) {
    uint32_t decoded = 0;
    decode_time(l.text + 10, &decoded);
    *time = static_cast<int32_t>(decoded);
    return width;
  }
  int64_t hours = 0;
  for (size_t i = 10; i < 10 + width - 4; ++i)
    if (hours < (int64_t{1} << 40)) hours = hours * 10 + (l.text[i] - '0');
  const char* ms = l.text + 10 + width - 4;
  *time =
      hours * 3600 + ((ms[0] - '0') * 10 + (ms[1] - '0')) * 60 + (ms[2] - '0') * 10 + (ms[3] - '0');
  return width;
}

// An L ORIGIN line: the origin record, and the origin that the fixes after it count from.
void handle_origin(verifier& v, const igc_line& l, bool match) {
  int64_t read = 0;
  const size_t width = origin_time_field(l, &read);
  int32_t lat = 0, lon = 0;
  decode_latlon(l.text + 10 + width, &lat, &lon);
  int64_t time = read;
  if (v.origins == origin_reading::exact) {
    // The recorder's count as written. The versions that wrote times of day took an origin
    // more than 12 hours back as the next day's: the file may be of that form.
    if (read >= 0 && read < kDay && read < v.last_time - kDay / 2) v.origins_differ = true;
    if (read >= 0) v.last_time = read;
  } else {
    const time_reading r = read_guessed_time(v, read);
    if (!same_form(v, r)) fail(v, l, fault::not_converter_text);
    take_time(v, r);
    time = r.time;
    if (r.time != read) v.origins_differ = true;
  }
  const auto count = static_cast<uint32_t>(time);
  v.origin = origin_state{static_cast<int32_t>(count), lat, lon};
  v.origin_time = count;
  v.origin_day_time = count % kDay;
  if (match) {
    uint8_t rec[1 + LEN_ORIGIN];
    rec[0] = TAG_ORIGIN;
    put32(rec + 1, count);
    put32(rec + 5, static_cast<uint32_t>(lat));
    put32(rec + 9, static_cast<uint32_t>(lon));
    emit(v, rec, sizeof rec, l);
  } else {
    // An origin the digest does not hold would move every fix after it.
    fail(v, l, fault::foreign_origin);
  }
  v.trailing = static_cast<unsigned char>(l.text[33 + (width - 6)]);
  form_check(v, l);
  rendered r;
  r.ch('L');
  r.str(v.info->manufacturer, 3);
  r.str("ORIGIN");
  // A count past 32 bits has no text of its own: it cannot match.
  if (time != count) r.ch('-');
  r.count_hms(v.origins == origin_reading::exact ? count
                                                 : static_cast<uint32_t>(shown_time(v, count)));
  r.coord<2>(lat, 'N', 'S');
  r.coord<3>(lon, 'E', 'W');
  expect_line(v, l, r);
}

}  // namespace

void end_unknown_record(verifier& v, const igc_line& l) {
  if (v.open_unknown < 0) return;
  uint32_t& first = v.unknown_bytes[v.open_unknown];
  if (first == 0) first = v.open_unknown_bytes;
  if (first != v.open_unknown_bytes) fail_crc(v, l, fault::unknown_line);
  v.open_unknown = -1;
}

// ---- C lines -----------------------------------------------------------------------------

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
  put32(t + TASK_DECL_TIME, decl_time);
  t[TASK_DECL_DATE] = static_cast<uint8_t>(dd);
  t[TASK_DECL_DATE + 1] = static_cast<uint8_t>(dm);
  t[TASK_DECL_DATE + 2] = static_cast<uint8_t>(dy);
  t[TASK_FLIGHT_DATE] = static_cast<uint8_t>(fd);
  t[TASK_FLIGHT_DATE + 1] = static_cast<uint8_t>(fm);
  t[TASK_FLIGHT_DATE + 2] = static_cast<uint8_t>(fy);
  put16(t + TASK_NUMBER, static_cast<uint32_t>(number));
  t[TASK_POINT_COUNT] = static_cast<uint8_t>(points);
  rendered head;
  head.ch('C');
  for (int i = 0; i < 3; ++i) head.num(t[TASK_DECL_DATE + i], 2);
  head.hms(static_cast<int32_t>(decl_time));
  for (int i = 0; i < 3; ++i) head.num(t[TASK_FLIGHT_DATE + i], 2);
  head.num(static_cast<int16_t>(be16(t + TASK_NUMBER)), 4);
  head.num(static_cast<int8_t>(t[TASK_POINT_COUNT]), 2);
  expect_line(v, first, head);

  int filled = 0;
  igc_line& next = v.held_line;
  bool more = v.lines->next(next);
  while (more && next.text[0] == 'C') {
    note_line(v, next);
    if (filled < TASK_POINTS) {
      int32_t lat = 0, lon = 0;
      decode_latlon(next.text + 1, &lat, &lon);
      t[TASK_POINT_USE + filled] = 1;
      put32(t + TASK_LONGITUDE + 4 * filled, static_cast<uint32_t>(lon));
      put32(t + TASK_LATITUDE + 4 * filled, static_cast<uint32_t>(lat));
      // The name is the rest of the line without the CR LF the converter ends it with; any
      // other line end stays part of the name and so cannot match the record.
      size_t from = 18, to = next.len;
      if (to >= from + 2 && next.text[to - 2] == '\r' && next.text[to - 1] == '\n') to -= 2;
      size_t len = to > from ? to - from : 0;
      if (len > TASK_NAME_LENGTH - 1) {
        len = TASK_NAME_LENGTH - 1;
        fail(v, next, fault::not_converter_text);
      }
      uint8_t* const slot_name = t + TASK_POINT_NAME + TASK_NAME_LENGTH * filled;
      std::memcpy(slot_name, next.text + from, len);
      rendered r;
      r.ch('C');
      r.coord<2>(lat, 'N', 'S');
      r.coord<3>(lon, 'E', 'W');
      const char* name = reinterpret_cast<const char*>(slot_name);
      r.str(name, strnlen(name, TASK_NAME_LENGTH - 1));
      expect_line(v, next, r);
      ++filled;
    } else {
      fail(v, next, fault::too_many_points);  // the task record has twelve slots
    }
    more = v.lines->next(next);
  }
  if (filled > 0) {
    t[TASK_POINT_USE] = 3;
    t[TASK_POINT_USE + filled - 1] = 2;
  }
  emit(v, task, sizeof task, first);
  fold(v, R_TASK, t, LEN_TASK);

  // flight_info keeps the task image with its multi-byte fields in host order.
  std::memcpy(v.info->task_image, task, sizeof task);
  task_to_host(v.info->task_image);

  v.held = more;
  v.trailing = trailing;
  form_check(v, first);
}

// ---- E and L lines -----------------------------------------------------------------------

void handle_e(verifier& v, const igc_line& l) {
  std::memcpy(v.event_code, l.text + 7, 3);
  v.event_pending = true;
  text_record(v, l);
}

// An L line of another maker's code is not digested when readers take it as a comment and
// the signature does not cover it. Only the ORIGIN form counts even then; the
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

void handle_l(verifier& v, const igc_line& l, bool unknown_continues) {
  bool match = std::strncmp(l.text + 1, v.info->manufacturer, 3) == 0;
  const char* rest = l.text + 4;
  if (std::strncmp(rest, "ORIGIN", 6) == 0) {
    handle_origin(v, l, match);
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

}  // namespace igc_check
