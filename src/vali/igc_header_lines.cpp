// The IGC verifier's A and H lines: the A line and the HFDTE line, which re-encode into the
// records that open every binary flight file, the two version lines, and the header lines.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format/byte_order.h"
#include "format/igc_tables.h"
#include "format/record_walk.h"
#include "vali/detail/decode.h"
#include "vali/detail/igc_verifier.h"

namespace igc_check {

using igc::is_space;
using igc::kLineBuffer;
using igc::scan_char;
using igc::scan_int;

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

namespace {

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

}  // namespace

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

}  // namespace igc_check
