#include "convert/convert.h"

#include <algorithm>
#include <cstring>

#include "format/igc_digits.h"
#include "format/igc_tables.h"
#include "format/record_walk.h"
#include "format/task_record.h"
#include "os/file_offset.h"

namespace {

// Collects the IGC text in a block and hands it to the output stream in large writes; the
// digits come from igc_digits, byte for byte what printf gives.
class igc_out {
 public:
  explicit igc_out(FILE* f) : f_(f) {}
  ~igc_out() { flush(); }
  igc_out(const igc_out&) = delete;
  igc_out& operator=(const igc_out&) = delete;

  void flush() {
    if (n_) std::fwrite(buf_, 1, n_, f_);
    n_ = 0;
  }
  // Makes room for at least `need` more bytes (need <= kSize / 2).
  char* room(std::size_t need) {
    if (n_ + need > kSize) flush();
    return buf_ + n_;
  }
  void commit(char* end) { n_ = static_cast<std::size_t>(end - buf_); }

  void text(const char* s, std::size_t len) {
    char* p = room(len);
    std::memcpy(p, s, len);
    commit(p + len);
  }
  void text(const char* s) { text(s, std::strlen(s)); }
  // A text field of at most `width` characters, ended by its first zero byte.
  void field(const uint8_t* s, std::size_t width) {
    std::size_t len = 0;
    while (len < width && s[len]) ++len;
    text(reinterpret_cast<const char*>(s), len);
  }
  void ch(char c) {
    char* p = room(1);
    *p = c;
    commit(p + 1);
  }
  void crlf() { text("\r\n", 2); }
  // printf "%0*ld".
  void num(int64_t v, int width) { commit(igc_digits::num(room(kDigits), v, width)); }
  // A time as "%02ld%02ld%02ld".
  void hms(int32_t t) { commit(igc_digits::hms(room(kDigits), t)); }
  // A recorder's count as "%02lu%02lu%02lu" (hours past 99 in more digits).
  void count_hms(uint32_t t) { commit(igc_digits::count_hms(room(kDigits), t)); }
  // A latitude as "%02ld%05ld%c" (DegWidth 2) or a longitude as "%03ld%05ld%c" (3).
  template <int DegWidth>
  void coord(int32_t v, char pos, char neg) {
    commit(igc_digits::coord<DegWidth>(room(kDigits), v, pos, neg));
  }
  // printf "%02X".
  void hex(uint8_t b) { commit(igc_digits::hex2(room(2), b)); }
  void printf_line(const char* fmt, double value) {
    char tmp[64];
    const int len = std::snprintf(tmp, sizeof tmp, fmt, value);
    if (len > 0) text(tmp, std::min<std::size_t>(static_cast<std::size_t>(len), sizeof tmp - 1));
  }

 private:
  // Room for one conversion: its longest text (a sign and 19 digits of a 64-bit value, or the
  // parts of a time) and the scratch behind it.
  static constexpr std::size_t kDigits = 3 * igc_digits::kScratch;
  // Output is handed on in blocks of this size: few writes, and the block stays in cache.
  static constexpr std::size_t kSize = 1 << 17;
  FILE* f_;
  char buf_[kSize];
  std::size_t n_ = 0;
};

// Character widths and count of the declared extensions of one mask, in mask bit order.
struct extension_layout {
  uint16_t count = 0;
  uint8_t width[16] = {};
};

// Writes the I or J line of a mask and returns the layout it declares.
extension_layout write_mask_line(igc_out& out, char letter, uint16_t mask, int first_position) {
  extension_layout layout;
  layout.count = count_extensions(mask);
  if (layout.count == 0) return layout;
  out.ch(letter);
  out.num(layout.count, 2);
  int pos = first_position;
  int k = 0;
  for (int bit = 0; bit < 16; ++bit) {
    if (!(mask & (1u << bit))) continue;
    const int w = extension_codes[bit].width;
    out.num(pos, 2);
    out.num(pos + w - 1, 2);
    out.text(extension_codes[bit].code, 3);
    layout.width[k++] = static_cast<uint8_t>(w);
    pos += w;
  }
  out.crlf();
  return layout;
}

// The header lines for the latest header record, with the class name given.
void write_header_block(igc_out& out, const uint8_t* hdr, const uint8_t* class_name,
                        std::size_t class_width) {
  out.text("HFFXA");
  out.num(hdr[HDR_FIX_ACCURACY], 3);
  out.crlf();
  out.text("HFPLTPILOT:");
  out.field(hdr + HDR_PILOT, 19);
  out.crlf();
  out.text("HFGTYGLIDERTYPE:");
  out.field(hdr + HDR_GLIDER_TYPE, 12);
  out.crlf();
  out.text("HFGIDGLIDERID:");
  out.field(hdr + HDR_GLIDER_ID, 8);
  out.crlf();
  const uint8_t datum = hdr[HDR_DATUM];
  out.text("HFDTM");
  out.num(datum, 3);
  // Indices beyond the table (103 to 254) have no name; they are written as unknown, like 255.
  out.text("GPSDATUM:");
  out.text(datum < 103 ? tabela_gpsdatum[datum] : "UNKNOWN");
  out.crlf();
  out.text("HFCIDCOMPETITIONID:");
  out.field(hdr + HDR_COMPETITION_ID, 4);
  out.crlf();
  out.text("HFCCLCOMPETITIONCLASS:");
  out.field(class_name, class_width);
  out.crlf();
  out.text("HFGPSGPS:");
  out.field(hdr + HDR_GPS_RECEIVER, 60);
  out.crlf();
}

// The state of one conversion: what later records are written with.
struct conversion_state {
  conversion_state(igc_out& o, const walk_state& s) : out(o), st(s) {}
  igc_out& out;
  const walk_state& st;             // the walk's masks, origin and fix
  char manufacturer[4] = "???";     // of the identity record, for the L lines
  uint16_t flight_number = 0;       // of the start record, for the A line
  uint8_t header[LEN_HEADER] = {};  // the latest header record
  uint8_t class_text[LEN_CLASS_TEXT] = {};
  uint8_t event[LEN_EVENT] = {};  // an event record waits for the next fix's time
  bool event_pending = false;
  bool fix_line_open = false;  // a B line waits for its fix extension record
  extension_layout fix_ext, k_ext;
  uint8_t day = 0, month = 0;
  uint16_t year = 0;
};

// The A line and the HFDTE line of the identity record.
void write_identity(conversion_state& c, const uint8_t* p) {
  igc_out& out = c.out;
  std::memcpy(c.manufacturer, p, 3);
  c.manufacturer[3] = 0;
  out.ch('A');
  out.field(p, LEN_IDENTITY);
  out.text("FLIGHT:");
  out.num(c.flight_number, 0);
  out.crlf();
  out.text("HFDTE");
  out.num(c.day, 2);
  out.num(c.month, 2);
  out.num(c.year % 100, 2);
  out.crlf();
}

// The header lines, written at the header record unless the class name follows in a class
// text record.
void write_header_record(conversion_state& c, const uint8_t* p) {
  std::memcpy(c.header, p, LEN_HEADER);
  const uint8_t idx = c.header[HDR_CLASS_INDEX];
  // An index above 7 names no class: the header lines are written with an empty name.
  if (idx != 7)
    write_header_block(c.out, c.header,
                       reinterpret_cast<const uint8_t*>(idx < 7 ? competition_class[idx] : ""), 9);
}

void write_class_text(conversion_state& c, const uint8_t* p) {
  std::memcpy(c.class_text, p, LEN_CLASS_TEXT);
  if (c.header[HDR_CLASS_INDEX] == 7)
    write_header_block(c.out, c.header, c.class_text, LEN_CLASS_TEXT);
}

void write_origin(conversion_state& c) {
  igc_out& out = c.out;
  out.ch('L');
  out.text(c.manufacturer);
  out.text("ORIGIN");
  // The recorder's own count, not wrapped at midnight: the one line from which a verifier
  // learns which day an origin lies on (B, K and E lines give times of day).
  out.count_hms(static_cast<uint32_t>(c.st.origin.time));
  out.coord<2>(c.st.origin.latitude, 'N', 'S');
  out.coord<3>(c.st.origin.longitude, 'E', 'W');
  out.crlf();
}

// The E line of a waiting event record, then the B line of the fix.
void write_fix(conversion_state& c) {
  igc_out& out = c.out;
  const fix_state& fix = c.st.fix;
  if (c.event_pending) {
    out.ch('E');
    out.hms(igc_digits::time_of_day(fix.time));
    out.field(c.event, LEN_EVENT);
    out.crlf();
    c.event_pending = false;
  }
  // The B line in one piece; even out-of-range values keep it under 60 characters.
  char* b = out.room(96);
  *b++ = 'B';
  b = igc_digits::hms(b, igc_digits::time_of_day(fix.time));
  b = igc_digits::coord<2>(b, fix.latitude, 'N', 'S');
  b = igc_digits::coord<3>(b, fix.longitude, 'E', 'W');
  *b++ = fix.validity;
  b = igc_digits::num(b, fix.pressure_alt, 5);
  b = igc_digits::num(b, fix.gnss_alt, 5);
  // With fix extensions declared the line stays open for the fix extension record.
  if (c.st.fix_ext_count == 0) {
    *b++ = '\r';
    *b++ = '\n';
  }
  c.fix_line_open = c.st.fix_ext_count != 0;
  out.commit(b);
}

// The values of a fix extension record, which end the open B line.
void write_fix_extensions(conversion_state& c, const uint8_t* p) {
  char* e = c.out.room(16 * 8 + 2);  // a 16-bit value takes at most 6 characters
  // The count and the widths in locals: the digit writes through e may alias the state.
  const uint16_t count = c.st.fix_ext_count;
  uint8_t widths[16];
  std::memcpy(widths, c.fix_ext.width, sizeof widths);
  for (uint16_t i = 0; i < count; ++i)
    e = igc_digits::num(e, static_cast<int16_t>(be16(p + 2 * i)), widths[i]);
  *e++ = '\r';
  *e++ = '\n';
  c.fix_line_open = false;
  c.out.commit(e);
}

void write_k_data(conversion_state& c, const uint8_t* p) {
  igc_out& out = c.out;
  out.ch('K');
  out.hms(
      igc_digits::time_of_day(static_cast<int32_t>(static_cast<uint32_t>(c.st.fix.time) + p[0])));
  for (uint16_t i = 0; i < c.st.k_ext_count; ++i) out.num(be16(p + 1 + 2 * i), c.k_ext.width[i]);
  out.crlf();
}

// The C lines of a task record: the declaration, then one line per used turn point slot.
void write_task(igc_out& out, const uint8_t* p) {
  out.ch('C');
  for (int i = 0; i < 3; ++i) out.num(p[TASK_DECL_DATE + i], 2);
  out.hms(static_cast<int32_t>(be32(p + TASK_DECL_TIME)));
  for (int i = 0; i < 3; ++i) out.num(p[TASK_FLIGHT_DATE + i], 2);
  out.num(static_cast<int16_t>(be16(p + TASK_NUMBER)), 4);
  out.num(static_cast<int8_t>(p[TASK_POINT_COUNT]), 2);
  out.crlf();
  for (int i = 0; i < TASK_POINTS; ++i) {
    if (!p[TASK_POINT_USE + i]) continue;
    out.ch('C');
    out.coord<2>(static_cast<int32_t>(be32(p + TASK_LATITUDE + 4 * i)), 'N', 'S');
    out.coord<3>(static_cast<int32_t>(be32(p + TASK_LONGITUDE + 4 * i)), 'E', 'W');
    out.field(p + TASK_POINT_NAME + TASK_NAME_LENGTH * i, TASK_NAME_LENGTH);
    out.crlf();
  }
}

// The G lines of an RSA signature record: the signature in hexadecimal, 62 digits a line.
void write_rsa_signature(igc_out& out, const uint8_t* p) {
  // n above 64 would run past the signature area; the whole area is written then.
  const int n = p[0] > 64 ? 64 : p[0];
  const uint8_t type = p[1];
  if (type >= 13 && type <= 15) {
    out.ch('G');
    out.ch(static_cast<char>('0' + (type - 13)));
  }
  int column = 2;
  for (int i = 0; i < n; ++i) {
    if (column > 63) {
      out.text("\r\nG", 3);
      column = 1;
    }
    out.hex(p[2 + i]);
    column += 2;
  }
  out.crlf();
}

void write_crc_signature(igc_out& out, const uint8_t* p) {
  // "G%22.22s": the letters up to a zero byte, right-aligned in 22 characters.
  std::size_t len = 0;
  while (len < LEN_CRC_SIGNATURE && p[len]) ++len;
  out.ch('G');
  for (std::size_t i = len; i < LEN_CRC_SIGNATURE; ++i) out.ch(' ');
  out.text(reinterpret_cast<const char*>(p), len);
  out.crlf();
}

// An unknown record: the tag and its payload in lines of 20 hexadecimal pairs.
void write_unknown(conversion_state& c, const record_walker::record& rec) {
  igc_out& out = c.out;
  out.ch('L');
  out.text(c.manufacturer);
  out.text("UNKNOWN");
  for (int i = 0; i <= rec.length; ++i) {
    if (i && i % 20 == 0) {
      out.text("\r\nL");
      out.text(c.manufacturer);
      out.text("UNKNOWN");
    }
    out.hex(rec.bytes[i]);
  }
  out.crlf();
}

// Writes the lines of one complete record; false for the end record, which ends the
// conversion.
bool write_record(conversion_state& c, const record_walker::record& rec) {
  igc_out& out = c.out;
  const uint8_t* p = rec.payload();
  if (is_text_tag(rec.tag)) {
    out.field(p, rec.length);
    out.crlf();
    return true;
  }
  switch (rec.tag) {
    case TAG_END:
      return false;
    case TAG_VERSION:
      out.printf_line("HFRFWFIRMWAREVERSION:%1.1f\r\n", p[1] / 10.0);
      out.printf_line("HFRHWHARDWAREVERSION:%1.1f\r\n", p[0] / 10.0);
      break;
    case TAG_START:
      c.flight_number = p[8];
      break;
    case TAG_DATE:
      c.day = p[0];
      c.month = p[1];
      c.year = be16(p + 2);
      break;
    case TAG_IDENTITY:
      write_identity(c, p);
      break;
    case TAG_HEADER:
      write_header_record(c, p);
      break;
    case TAG_CLASS_TEXT:
      write_class_text(c, p);
      break;
    case TAG_FIX_MASK:
      c.fix_ext = write_mask_line(out, 'I', c.st.fix_mask, 36);
      break;
    case TAG_K_MASK:
      c.k_ext = write_mask_line(out, 'J', c.st.k_mask, 8);
      break;
    case TAG_ORIGIN:
      write_origin(c);
      break;
    case TAG_FIX_VALID:
    case TAG_FIX_INVALID:
      write_fix(c);
      break;
    case TAG_FIX_EXT:
      write_fix_extensions(c, p);
      break;
    case TAG_K_DATA:
      write_k_data(c, p);
      break;
    case TAG_EVENT:
      std::memcpy(c.event, p, LEN_EVENT);
      c.event_pending = true;
      break;
    case TAG_TASK:
      write_task(out, p);
      break;
    case TAG_RSA_SIGNATURE:
      write_rsa_signature(out, p);
      break;
    case TAG_CRC_SIGNATURE:
      write_crc_signature(out, p);
      break;
    default:
      write_unknown(c, rec);
      break;
  }
  return true;
}

}  // namespace

convert_end convert_stream(FILE* in, FILE* out_file, progress_fn progress) {
  uint8_t table[256];
  load_decrypt_table(in, table);
  const int64_t start = file_tell(in);
  record_walker walk(in, table, padding_mode::skip_runs, start < 0 ? 0 : start);
  igc_out out(out_file);
  conversion_state c(out, walk.state());
  record_walker::record rec;
  for (;;) {
    if (progress) progress(static_cast<int32_t>(walk.state().offset));
    if (!walk.next(&rec)) {
      if (c.fix_line_open) out.crlf();
      out.flush();
      return convert_end::end_of_file;
    }
    // A record cut short by the end of the file writes nothing; the next tag read ends the
    // conversion.
    if (!rec.complete) continue;
    // Any record but the awaited extension ends an open B line first, so that no line is
    // ever glued to the next.
    if (c.fix_line_open && rec.tag != TAG_FIX_EXT) {
      out.crlf();
      c.fix_line_open = false;
    }
    if (!write_record(c, rec)) {
      out.flush();
      return convert_end::end_record;
    }
  }
}

uint16_t convert_kvt2igc(FILE* in, FILE* out, progress_fn progress) {
  return convert_stream(in, out, progress) == convert_end::end_record ? CONVERT_END_RECORD
                                                                      : CONVERT_END_OF_FILE;
}
