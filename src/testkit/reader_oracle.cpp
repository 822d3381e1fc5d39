#include "testkit/reader_oracle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/convert.h"
#include "format/record_walk.h"
#include "vali/md5.h"
#include "vali/verify_igc.h"

namespace {

// The records the verifier hands out, in order.
struct record {
  igc_record_kind kind;
  std::string bytes;
};

void collect(void* context, igc_record_kind kind, const uint8_t* bytes, size_t n, uint64_t) {
  auto& records = *static_cast<std::vector<record>*>(context);
  if (kind == igc_record_kind::restart) return records.clear();
  // The lines of one unknown record: a line of 20 bytes goes on in the next.
  if (kind == igc_record_kind::unknown && !records.empty() &&
      records.back().kind == igc_record_kind::unknown && records.back().bytes.size() % 20 == 0) {
    records.back().bytes.append(reinterpret_cast<const char*>(bytes), n);
    return;
  }
  records.push_back({kind, std::string(reinterpret_cast<const char*>(bytes), n)});
}

// The lines of a text: split at CR LF, LF or CR, as the verifier splits them.
std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < s.size()) {
    size_t e = i;
    while (e < s.size() && s[e] != '\r' && s[e] != '\n') ++e;
    lines.push_back(s.substr(i, e - i));
    if (e == s.size()) break;
    i = e + (e + 1 < s.size() && s[e] == '\r' && s[e + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

// Two digits of the time of day for the hours of a time field (B, K) whose hours are the n
// digits at line[pos]; false when they are not all digits.
bool wrap_hours(std::string& line, size_t pos, size_t n) {
  long hours = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
    if (hours < 1000000000) hours = hours * 10 + (line[i] - '0');
  }
  if (hours < 24 && n == 2) return true;
  const long h = hours % 24;
  line.replace(pos, n, {static_cast<char>('0' + h / 10), static_cast<char>('0' + h % 10)});
  return true;
}

// A line with its hours of 24 and more written as the time of day (B, K, L ORIGIN). An
// L ORIGIN line's hours take every digit before the minutes, seconds and the seven digits of
// the latitude.
std::string wrapped(std::string line) {
  if (line.size() > 6 && (line[0] == 'B' || line[0] == 'K')) {
    wrap_hours(line, 1, 2);
  } else if (line.size() > 15 && line[0] == 'L' && line.compare(4, 6, "ORIGIN") == 0) {
    size_t end = 10;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    const bool long_field =
        end - 10 > 13 && end < line.size() && (line[end] == 'N' || line[end] == 'S');
    wrap_hours(line, 10, long_field ? end - 10 - 7 - 4 : 2);
  }
  return line;
}

// The lines a reader compares: up to the first G line, without empty lines and without the L
// lines of another code than `code`.
std::vector<std::string> compared(const std::vector<std::string>& lines, const std::string& code) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    if (!l.empty() && l[0] == 'G') break;
    if (l.empty()) continue;
    if (l[0] == 'L' && l.compare(1, 3, code) != 0) continue;
    out.push_back(wrapped(l));
  }
  return out;
}

std::string shown(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
      out += hex;
    }
  }
  return out;
}

}  // namespace

std::string converted_igc(const std::string& file) {
  FILE* in = std::tmpfile();
  FILE* out = std::tmpfile();
  if (!in || !out) std::abort();
  std::fwrite(file.data(), 1, file.size(), in);
  std::rewind(in);
  convert_kvt2igc(in, out, nullptr);
  std::string text(static_cast<size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  if (std::fread(text.data(), 1, text.size(), out) != text.size()) std::abort();
  std::fclose(in);
  std::fclose(out);
  return text;
}

std::string reader_view_difference(const std::string& igc) {
  std::vector<record> records;
  igc_options options;
  options.sink = collect;
  options.sink_context = &records;
  FILE* f = std::tmpfile();
  if (!f) std::abort();
  std::fwrite(igc.data(), 1, igc.size(), f);
  std::rewind(f);
  flight_info info{};
  own_context context;  // no dump file
  check_igc(f, &info, context, options);
  std::fclose(f);

  // The binary stream for the converter. A text record of 64 characters or more (the header
  // lines of a CRC-signed file) has no tag of its own: it stands in as a marker line, put
  // back after the conversion. Unknown records get their lengths into the decrypt table.
  std::string stream;
  std::vector<std::string> long_texts;
  uint8_t table[256] = {};
  bool table_set[256] = {};
  for (const record& r : records) {
    const auto tag = static_cast<uint8_t>(r.bytes[0]);
    if (r.kind == igc_record_kind::text && tag > TAG_TEXT_LAST) {
      long_texts.push_back(r.bytes.substr(1));
      stream += std::string("\x01\x01", 2);
      continue;
    }
    if (r.kind == igc_record_kind::unknown) {
      const size_t length = r.bytes.size() - 1;
      if (length > 255 || (table_set[tag] && table[tag] != length))
        return "unknown records of tag " + std::to_string(tag) + " with two lengths";
      table[tag] = static_cast<uint8_t>(length);
      table_set[tag] = true;
    }
    stream += r.bytes;
  }
  stream += std::string(1 + LEN_END, '\0');
  stream[stream.size() - 1 - LEN_END] = static_cast<char>(TAG_END);
  stream.append(reinterpret_cast<const char*>(table), sizeof table);

  std::vector<std::string> seen = split_lines(converted_igc(stream));
  size_t next_long = 0;
  for (std::string& l : seen)
    if (l == "\x01" && next_long < long_texts.size()) l = long_texts[next_long++];
  const std::vector<std::string> file_lines = split_lines(igc);
  const std::string code = !file_lines.empty() && file_lines[0].size() >= 4
                               ? file_lines[0].substr(1, 3)
                               : std::string("???");
  const std::vector<std::string> want = compared(file_lines, code);
  const std::vector<std::string> got = compared(seen, code);
  for (size_t i = 0; i < want.size() || i < got.size(); ++i) {
    const std::string a = i < want.size() ? want[i] : "(none)";
    const std::string b = i < got.size() ? got[i] : "(none)";
    if (a != b)
      return "line " + std::to_string(i + 1) + " of the compared lines: the file has \"" +
             shown(a) + "\", its records convert to \"" + shown(b) + "\"";
  }
  return {};
}
