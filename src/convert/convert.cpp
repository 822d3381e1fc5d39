#include "convert/convert.h"

#include <algorithm>
#include <cstring>

#include "format/igc_digits.h"
#include "format/igc_tables.h"
#include "format/record_walk.h"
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

}  // namespace

convert_end convert_stream(FILE* in, FILE* out_file, progress_fn progress) {
  flight_info info;
  read_init(in, &info, FILE_TYPE_BINARY);
  const int64_t start = file_tell(in);
  record_walker walk(in, padding_mode::skip_runs, start < 0 ? 0 : start);
  const walk_state& st = walk.state();

  igc_out out(out_file);
  record_walker::record rec;
  uint8_t header[LEN_HEADER] = {};
  uint8_t class_text[LEN_CLASS_TEXT] = {};
  uint8_t event[LEN_EVENT] = {};
  bool event_pending = false;
  bool fix_line_open = false;  // a B line waits for its fix extension record
  extension_layout fix_ext, k_ext;
  uint8_t day = 0, month = 0;
  uint16_t year = 0;

  for (;;) {
    if (progress) progress(static_cast<int32_t>(st.offset));
    if (!walk.next(&rec)) {
      if (fix_line_open) out.crlf();
      out.flush();
      return convert_end::end_of_file;
    }
    // A record cut short by the end of the file writes nothing; the next tag read ends the
    // conversion.
    if (!rec.complete) continue;
    // Any record but the awaited extension ends an open B line first, so that no line is
    // ever glued to the next.
    if (fix_line_open && rec.tag != TAG_FIX_EXT) {
      out.crlf();
      fix_line_open = false;
    }
    const uint8_t* p = rec.payload();
    if (is_text_tag(rec.tag)) {
      out.field(p, rec.length);
      out.crlf();
      continue;
    }
    switch (rec.tag) {
      case TAG_END:
        out.flush();
        return convert_end::end_record;
      case TAG_VERSION:
        out.printf_line("HFRFWFIRMWAREVERSION:%1.1f\r\n", p[1] / 10.0);
        out.printf_line("HFRHWHARDWAREVERSION:%1.1f\r\n", p[0] / 10.0);
        break;
      case TAG_START:
        info.flight_number = p[8];
        break;
      case TAG_DATE:
        day = p[0];
        month = p[1];
        year = be16(p + 2);
        info.date_image[0] = TAG_DATE;
        info.date_image[1] = day;
        info.date_image[2] = month;
        std::memcpy(info.date_image + 3, &year, 2);
        break;
      case TAG_IDENTITY: {
        std::memcpy(info.manufacturer, p, 3);
        info.manufacturer[3] = 0;
        unsigned serial = 0;
        for (int i = 3; i < 8 && p[i] >= '0' && p[i] <= '9'; ++i)
          serial = serial * 10 + (p[i] - '0');
        info.serial = static_cast<uint16_t>(serial);
        out.ch('A');
        out.field(p, LEN_IDENTITY);
        out.text("FLIGHT:");
        out.num(info.flight_number, 0);
        out.crlf();
        out.text("HFDTE");
        out.num(day, 2);
        out.num(month, 2);
        out.num(year % 100, 2);
        out.crlf();
        break;
      }
      case TAG_HEADER: {
        std::memcpy(header, p, LEN_HEADER);
        const uint8_t idx = header[HDR_CLASS_INDEX];
        // An index above 7 names no class: the header lines are written with an empty name.
        if (idx != 7)
          write_header_block(
              out, header, reinterpret_cast<const uint8_t*>(idx < 7 ? competition_class[idx] : ""),
              9);
        break;
      }
      case TAG_CLASS_TEXT:
        std::memcpy(class_text, p, LEN_CLASS_TEXT);
        if (header[HDR_CLASS_INDEX] == 7)
          write_header_block(out, header, class_text, LEN_CLASS_TEXT);
        break;
      case TAG_FIX_MASK:
        fix_ext = write_mask_line(out, 'I', st.fix_mask, 36);
        break;
      case TAG_K_MASK:
        k_ext = write_mask_line(out, 'J', st.k_mask, 8);
        break;
      case TAG_ORIGIN:
        out.ch('L');
        out.text(info.manufacturer);
        out.text("ORIGIN");
        // The recorder's own count, not wrapped at midnight: the one line from which a
        // verifier learns which day an origin lies on (B, K and E lines give times of day).
        out.count_hms(static_cast<uint32_t>(st.origin.time));
        out.coord<2>(st.origin.latitude, 'N', 'S');
        out.coord<3>(st.origin.longitude, 'E', 'W');
        out.crlf();
        break;
      case TAG_FIX_VALID:
      case TAG_FIX_INVALID:
        if (event_pending) {
          out.ch('E');
          out.hms(igc_digits::time_of_day(st.fix.time));
          out.field(event, LEN_EVENT);
          out.crlf();
          event_pending = false;
        }
        {
          // The B line in one piece; even out-of-range values keep it under 60 characters.
          char* b = out.room(96);
          *b++ = 'B';
          b = igc_digits::hms(b, igc_digits::time_of_day(st.fix.time));
          b = igc_digits::coord<2>(b, st.fix.latitude, 'N', 'S');
          b = igc_digits::coord<3>(b, st.fix.longitude, 'E', 'W');
          *b++ = st.fix.validity;
          b = igc_digits::num(b, st.fix.pressure_alt, 5);
          b = igc_digits::num(b, st.fix.gnss_alt, 5);
          // With fix extensions declared the line stays open for the fix extension record.
          if (st.fix_ext_count == 0) {
            *b++ = '\r';
            *b++ = '\n';
          }
          fix_line_open = st.fix_ext_count != 0;
          out.commit(b);
          break;
        }
      case TAG_FIX_EXT: {
        char* e = out.room(16 * 8 + 2);  // a 16-bit value takes at most 6 characters
        for (uint16_t i = 0; i < st.fix_ext_count; ++i)
          e = igc_digits::num(e, static_cast<int16_t>(be16(p + 2 * i)), fix_ext.width[i]);
        *e++ = '\r';
        *e++ = '\n';
        fix_line_open = false;
        out.commit(e);
        break;
      }
      case TAG_K_DATA:
        out.ch('K');
        out.hms(igc_digits::time_of_day(
            static_cast<int32_t>(static_cast<uint32_t>(st.fix.time) + p[0])));
        for (uint16_t i = 0; i < st.k_ext_count; ++i) out.num(be16(p + 1 + 2 * i), k_ext.width[i]);
        out.crlf();
        break;
      case TAG_EVENT:
        std::memcpy(event, p, LEN_EVENT);
        event_pending = true;
        break;
      case TAG_TASK: {
        info.task_image[0] = TAG_TASK;
        std::memcpy(info.task_image + 1, p, LEN_TASK);
        const int32_t decl_time = static_cast<int32_t>(be32(p));
        const int16_t task_number = static_cast<int16_t>(be16(p + 10));
        std::memcpy(info.task_image + 1, &decl_time, 4);
        std::memcpy(info.task_image + 11, &task_number, 2);
        out.ch('C');
        out.num(p[4], 2);
        out.num(p[5], 2);
        out.num(p[6], 2);
        out.hms(decl_time);
        out.num(p[7], 2);
        out.num(p[8], 2);
        out.num(p[9], 2);
        out.num(task_number, 4);
        out.num(static_cast<int8_t>(p[12]), 2);
        out.crlf();
        for (int i = 0; i < 12; ++i) {
          if (!p[13 + i]) continue;
          out.ch('C');
          out.coord<2>(static_cast<int32_t>(be32(p + 73 + 4 * i)), 'N', 'S');
          out.coord<3>(static_cast<int32_t>(be32(p + 25 + 4 * i)), 'E', 'W');
          out.field(p + 121 + 9 * i, 9);
          out.crlf();
        }
        break;
      }
      case TAG_RSA_SIGNATURE: {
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
        break;
      }
      case TAG_CRC_SIGNATURE: {
        // "G%22.22s": the letters up to a zero byte, right-aligned in 22 characters.
        std::size_t len = 0;
        while (len < LEN_CRC_SIGNATURE && p[len]) ++len;
        out.ch('G');
        for (std::size_t i = len; i < LEN_CRC_SIGNATURE; ++i) out.ch(' ');
        out.text(reinterpret_cast<const char*>(p), len);
        out.crlf();
        break;
      }
      default:  // unknown record: the tag and its payload in lines of 20 hexadecimal pairs
        out.ch('L');
        out.text(info.manufacturer);
        out.text("UNKNOWN");
        for (int i = 0; i <= rec.length; ++i) {
          if (i && i % 20 == 0) {
            out.text("\r\nL");
            out.text(info.manufacturer);
            out.text("UNKNOWN");
          }
          out.hex(rec.bytes[i]);
        }
        out.crlf();
        break;
    }
  }
}

uint16_t convert_kvt2igc(FILE* in, FILE* out, progress_fn progress) {
  return convert_stream(in, out, progress) == convert_end::end_record ? CONVERT_END_RECORD
                                                                      : CONVERT_END_OF_FILE;
}
