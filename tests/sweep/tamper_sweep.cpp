// tamper_sweep: makes small edits to signed flight files and checks each edited copy with the
// validator's verifiers, in process. An IGC file gets every single-character edit (each byte
// replaced by a set of characters, deleted, and a line end inserted after it) and structural
// edits of its lines (each line replaced by the own-code L UNKNOWN lines of the record bytes
// it re-encodes into, deleted, duplicated, swapped with the next, joined to the next by a lone
// CR); a binary flight file gets byte flips of every byte. Every IGC edit that still gets a
// good verdict must keep the reader's oracle (testkit/reader_oracle.h): the records the
// verifier re-encoded convert back to the file's lines but for the allowed differences. An
// edit that breaks it is a finding, printed as "oracle: <file> <edit>: <difference>".
// Edits that still get a good verdict are sorted:
//   - binary, "same conversion": the converter writes the same IGC text as for the original,
//     so no reader can see the edit.
//   - everything else (an IGC edit of line ends and empty lines too) is written to the output
//     folder (the IGC text a reader would see) and listed in <out>/list.txt as
//     "<edited file> <original IGC> <class> <edit>", for the outside readers to compare with
//     the original. The class is "covered" when the edit leaves the digested record stream as
//     it was, and "crc-blind" when it changed that stream in a CRC-signed file and the eleven
//     8-bit registers still match: a change that a CRC record cannot detect (a text line, the
//     flight number, a register collision).
// Usage: tamper_sweep [-s STRIDE] [-f FIRST] OUT_DIR FILE...
//   STRIDE, FIRST: edit only the bytes FIRST, FIRST + STRIDE, ... (default every byte); the
//   structural edits are made for every line.
// Prints one summary line per file; exits 1 when a file cannot be read, its original does not
// verify or an edit broke the oracle, 0 otherwise.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "format/recognise.h"
#include "format/record_walk.h"
#include "testkit/reader_oracle.h"
#include "vali/md5.h"
#include "vali/verify.h"
#include "vali/verify_igc.h"

namespace {

using text = std::string;

bool read_all(const char* path, text* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char buf[8192];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out->append(buf, n);
  std::fclose(f);
  return true;
}

bool write_all(const text& path, const text& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

// A memory stream over the bytes (a temporary file for none: fmemopen refuses size 0).
FILE* open_bytes(const text& data) {
  if (data.empty()) return std::tmpfile();
  return fmemopen(const_cast<char*>(data.data()), data.size(), "rb");
}

uint8_t file_type(const text& data) {
  uint8_t head[8] = {};
  const size_t n = data.size() < 8 ? data.size() : 8;
  std::memcpy(head, data.data(), n);
  return recognise_bytes(head, n);
}

// The verdict VALI-KVT would give the bytes; bad_file for bytes it does not recognise.
Verdict verdict_of(const text& data) {
  const uint8_t type = file_type(data);
  if (type == FILE_TYPE_NONE) return Verdict::bad_file;
  FILE* f = open_bytes(data);
  if (!f) return Verdict::bad_file;
  flight_info info{};
  const Verdict verdict = decode_verify(f, type, &info, nullptr);
  std::fclose(f);
  return verdict;
}

bool good(Verdict verdict) { return verdict == Verdict::crc_ok || verdict == Verdict::rsa_ok; }
bool verifies(const text& data) { return good(verdict_of(data)); }

// The record stream the verifier digested for the bytes: its dump file "dbg" in the current
// folder. A CRC check leaves its digest run open; finishing it completes the dump.
text digested(const text& data) {
  md5_set_dump(true);
  verdict_of(data);
  if (ctx.state[0] | ctx.state[1] | ctx.state[2] | ctx.state[3]) MD5Final();
  md5_set_dump(false);
  text s;
  read_all("dbg", &s);
  return s;
}

text convert(const text& data) {
  FILE* in = open_bytes(data);
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  if (!in || !out) std::abort();
  convert_kvt2igc(in, out, nullptr);
  std::fclose(in);
  std::fclose(out);
  text s(buf, len);
  std::free(buf);
  return s;
}

text shown(char c) {
  char b[8];
  if (c >= 0x21 && c <= 0x7E)
    std::snprintf(b, sizeof b, "%c", c);
  else
    std::snprintf(b, sizeof b, "\\x%02X", static_cast<unsigned char>(c));
  return b;
}

struct edit {
  text data;
  text what;
};

// Every single-character edit at byte i of an IGC text.
std::vector<edit> igc_edits(const text& s, size_t i) {
  static const char kChars[] = "019 -+.AVNSEWGBKLX";
  std::vector<edit> out;
  const char c = s[i];
  std::vector<char> with(std::begin(kChars), std::end(kChars) - 1);
  for (char x : {'\r', '\n', '\x1A', static_cast<char>(c ^ 0x01), static_cast<char>(c ^ 0x20)})
    with.push_back(x);
  for (size_t k = 0; k < with.size(); ++k) {
    const char r = with[k];
    if (r == c || std::find(with.begin(), with.begin() + static_cast<long>(k), r) !=
                      with.begin() + static_cast<long>(k))
      continue;
    text d = s;
    d[i] = r;
    out.push_back({d, "byte " + std::to_string(i) + " " + shown(c) + " -> " + shown(r)});
  }
  out.push_back({text(s).erase(i, 1), "byte " + std::to_string(i) + " " + shown(c) + " deleted"});
  for (const char* end : {"\r\n", "\n", "\r"})
    out.push_back({text(s).insert(i + 1, end), "line end " + shown(end[0]) +
                                                   (end[1] ? shown(end[1]) : "") + " after byte " +
                                                   std::to_string(i) + " " + shown(c)});
  return out;
}

// The lines of an IGC text with their line ends, as the converter ends them (CR LF).
std::vector<text> whole_lines(const text& s) {
  std::vector<text> lines;
  for (size_t at = 0; at < s.size();) {
    size_t end = s.find("\r\n", at);
    end = end == text::npos ? s.size() : end + 2;
    lines.push_back(s.substr(at, end - at));
    at = end;
  }
  return lines;
}

text joined(const std::vector<text>& lines) {
  text s;
  for (const text& l : lines) s += l;
  return s;
}

// The record bytes the verifier re-encodes from each line (by line index from 0).
std::vector<text> records_of_lines(const text& s, size_t count) {
  std::vector<text> out(count);
  igc_options options;
  options.sink = [](void* context, igc_record_kind kind, const uint8_t* record, size_t n,
                    uint64_t line) {
    auto& lines = *static_cast<std::vector<text>*>(context);
    if (kind == igc_record_kind::restart)
      for (text& l : lines) l.clear();
    if (line >= 1 && line <= lines.size())
      lines[line - 1].append(reinterpret_cast<const char*>(record), n);
  };
  options.sink_context = &out;
  if (file_type(s) == FILE_TYPE_IGC) {
    if (FILE* f = open_bytes(s)) {
      flight_info info{};
      check_igc(f, &info, program_context(), options);
      std::fclose(f);
    }
  }
  return out;
}

// The own-code L UNKNOWN lines of record bytes, 20 bytes a line as the converter writes them.
text unknown_lines(const text& code, const text& bytes) {
  text out;
  for (size_t i = 0; i < bytes.size(); i += 20) {
    out += "L" + code + "UNKNOWN";
    for (size_t k = i; k < bytes.size() && k < i + 20; ++k) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(bytes[k]));
      out += hex;
    }
    out += "\r\n";
  }
  return out;
}

// The structural edits of an IGC text's lines.
std::vector<edit> line_edits(const text& s) {
  std::vector<edit> out;
  const std::vector<text> lines = whole_lines(s);
  const std::vector<text> records = records_of_lines(s, lines.size());
  const text code = s.size() > 4 ? s.substr(1, 3) : "KVT";
  for (size_t i = 0; i < lines.size(); ++i) {
    const text n = std::to_string(i + 1);
    std::vector<text> e = lines;
    if (!records[i].empty()) {
      e[i] = unknown_lines(code, records[i]);
      out.push_back({joined(e), "line " + n + " as L UNKNOWN lines of its records"});
    }
    e = lines;
    e.erase(e.begin() + static_cast<long>(i));
    out.push_back({joined(e), "line " + n + " deleted"});
    e = lines;
    e.insert(e.begin() + static_cast<long>(i), lines[i]);
    out.push_back({joined(e), "line " + n + " duplicated"});
    if (i + 1 < lines.size() && lines[i] != lines[i + 1]) {
      e = lines;
      std::swap(e[i], e[i + 1]);
      out.push_back({joined(e), "lines " + n + " and " + std::to_string(i + 2) + " swapped"});
      e = lines;
      if (e[i].size() >= 2 && e[i].compare(e[i].size() - 2, 2, "\r\n") == 0) {
        e[i].resize(e[i].size() - 1);
        out.push_back(
            {joined(e), "lines " + n + " and " + std::to_string(i + 2) + " joined by a lone CR"});
      }
    }
  }
  return out;
}

std::vector<edit> binary_edits(const text& s, size_t i) {
  std::vector<edit> out;
  for (unsigned flip : {0x01u, 0x80u, 0xFFu}) {
    text d = s;
    d[i] = static_cast<char>(static_cast<unsigned char>(d[i]) ^ flip);
    char what[48];
    std::snprintf(what, sizeof what, "byte %zu xor 0x%02X", i, flip);
    out.push_back({d, what});
  }
  return out;
}

text base_name(const text& path) {
  const size_t slash = path.rfind('/');
  return slash == text::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  size_t stride = 1, first = 0;
  int a = 1;
  for (; a + 1 < argc && argv[a][0] == '-'; a += 2) {
    if (std::strcmp(argv[a], "-s") == 0)
      stride = std::strtoul(argv[a + 1], nullptr, 10);
    else if (std::strcmp(argv[a], "-f") == 0)
      first = std::strtoul(argv[a + 1], nullptr, 10);
    else
      break;
  }
  if (argc - a < 2 || stride == 0) {
    std::fprintf(stderr, "usage: tamper_sweep [-s STRIDE] [-f FIRST] OUT_DIR FILE...\n");
    return 2;
  }
  md5_set_dump(false);
  const text out_dir = argv[a++];
  // The dump files of digested() go into a folder of their own.
  const text dump_dir = out_dir + "/dump";
  if (mkdir(dump_dir.c_str(), 0755) != 0 && errno != EEXIST) return 1;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return 1;
  FILE* list = std::fopen((out_dir + "/list.txt").c_str(), "ab");
  if (!list) {
    std::fprintf(stderr, "tamper_sweep: cannot write %s/list.txt\n", out_dir.c_str());
    return 1;
  }
  int status = 0;
  unsigned long written = 0;
  for (; a < argc; ++a) {
    const text path = argv[a];
    text original;
    if (!read_all(path.c_str(), &original) || !verifies(original)) {
      std::fprintf(stderr, "tamper_sweep: %s is missing or does not verify\n", path.c_str());
      status = 1;
      continue;
    }
    const bool binary = file_type(original) == FILE_TYPE_BINARY;
    const text name = base_name(path);
    // The IGC text a reader sees of the original.
    const text original_igc = binary ? convert(original) : original;
    const text original_igc_path = out_dir + "/" + name + ".orig.IGC";
    write_all(original_igc_path, original_igc);
    const bool crc = verdict_of(original) == Verdict::crc_ok;
    if (chdir(dump_dir.c_str()) != 0) return 1;
    const text original_stream = crc ? digested(original) : text();

    std::vector<edit> edits;
    for (size_t i = first; i < original.size(); i += stride) {
      std::vector<edit> more = binary ? binary_edits(original, i) : igc_edits(original, i);
      edits.insert(edits.end(), more.begin(), more.end());
    }
    unsigned long structural = 0;
    if (!binary) {
      std::vector<edit> more = line_edits(original);
      structural = more.size();
      edits.insert(edits.end(), more.begin(), more.end());
    }
    unsigned long tried = 0, good = 0, same = 0, listed = 0, findings = 0;
    for (const edit& e : edits) {
      ++tried;
      if (e.data == original || !verifies(e.data)) continue;
      ++good;
      text seen = e.data;
      if (binary) {
        seen = convert(e.data);
        if (seen == original_igc) {
          ++same;
          continue;
        }
      } else {
        const text difference = reader_view_difference(e.data);
        if (!difference.empty()) {
          ++findings;
          std::printf("oracle: %s %s: %s\n", name.c_str(), e.what.c_str(), difference.c_str());
          status = 1;
        }
      }
      {
        ++listed;
        const bool blind = crc && digested(e.data) != original_stream;
        const text edited = out_dir + "/" + name + "." + std::to_string(++written) + ".IGC";
        write_all(edited, seen);
        std::fprintf(list, "%s %s %s %s\n", edited.c_str(), original_igc_path.c_str(),
                     blind ? "crc-blind" : "covered", e.what.c_str());
      }
    }
    if (chdir(cwd) != 0) return 1;
    std::printf(
        "%s: %lu edits (%lu structural), %lu OK verdicts: %lu same conversion, "
        "%lu for the readers, %lu oracle findings\n",
        name.c_str(), tried, structural, good, same, listed, findings);
  }
  std::fclose(list);
  return status;
}
