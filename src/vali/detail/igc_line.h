// The IGC verifier's line reader and the scan helpers its line handlers read fields with.
//
// The reader hands out the lines of an IGC file from large blocks read ahead; a line ends at
// CR LF, at LF alone or at CR alone, and is handed out with CR LF behind its characters. The
// scan helpers follow the rules of the C scan conversions on a zero-terminated text. Both run
// for every line of a file, so they are defined here to be inlined into the handlers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "os/byte_search.h"
#include "os/file_offset.h"

namespace igc {

constexpr size_t kLineLimit = 255;    // characters per read; a longer line comes in parts
constexpr size_t kLineBuffer = 1024;  // also the limit of a collected G record

// Longest line content (without its line end) that a text record can hold: the record's
// length byte counts the characters, and lines are read with a limit of 255 characters CR LF
// included.
constexpr size_t kMaxContent = kLineLimit - 2;

// How a line ended in the file.
enum class line_end : uint8_t { none, crlf, lf, cr };

// One line (or one part of a longer line). text holds the characters and, when the line had a
// line end, CR LF behind them; len counts both.
struct igc_line {
  char text[kLineBuffer + 1];
  size_t len = 0;
  size_t content = 0;             // characters before the line end
  bool cut = false;               // a part of a line longer than the limit
  bool has_nul = false;           // a zero byte among the characters
  bool has_eof = false;           // an end-of-file character 0x1A among the characters
  line_end end = line_end::none;  // none: the end of the file, or a part of a longer line
  uint64_t number = 0;            // line number in the file, from 1 (every part of a line)
};

// Hands out the file's lines, read in large blocks. A line ends at CR LF, LF or CR; a line
// longer than the limit comes in parts that are flagged as cut. Its text may hold zero bytes.
// position() is the file position a line-by-line reader would be at, and finish() puts the
// file there.
class line_reader {
 public:
  void start(FILE* f) {
    f_ = f;
    const int64_t p = file_tell(f);
    base_ = p < 0 ? 0 : p;
    pos_ = end_ = nul_end_ = eof_char_end_ = 0;
    eof_ = false;
    lines_ = 0;
    continuing_ = false;
  }
  // The number of the line last read (from 1), or 0 before the first.
  uint64_t line_number() const { return lines_; }
  int64_t position() const { return base_ + static_cast<int64_t>(pos_); }
  void finish() const { file_seek(f_, position(), SEEK_SET); }
  // True when no byte is left to read.
  bool at_end() {
    if (pos_ == end_ && !eof_) refill();
    return pos_ == end_;
  }

  // The unread bytes in place: *avail of them from the returned pointer on, more than the
  // line limit unless the file ends sooner. At least 8 bytes behind them may be read (their
  // values are unspecified). advance(n) takes n of them as read.
  const char* window(size_t* avail) {
    if (end_ - pos_ <= kLineLimit && !eof_) refill();
    *avail = end_ - pos_;
    return buf_ + pos_;
  }
  // Takes n bytes of the window as read: one whole line with its line end.
  void advance_line(size_t n) {
    pos_ += n;
    ++lines_;
  }

  // Reads the next line (or part) into l, whose text stays zero behind its characters.
  // Returns false at end of file with nothing read.
  bool next(igc_line& l) {
    if (end_ - pos_ <= kLineLimit && !eof_) refill();
    const size_t avail = end_ - pos_;
    const size_t window = avail < kLineLimit ? avail : kLineLimit;
    const char* s = buf_ + pos_;
    // The first CR or LF: the LF that ends a CR LF line, then a CR before it.
    const void* lf = find_byte(s, '\n', window);
    size_t n = lf ? static_cast<size_t>(static_cast<const char*>(lf) - s) : window;
    if (const void* cr = find_byte(s, '\r', n))
      n = static_cast<size_t>(static_cast<const char*>(cr) - s);
    size_t take = n, len = n;
    const bool ended = n < window;
    l.end = line_end::none;
    if (ended) {
      const bool crlf = s[n] == '\r' && n + 1 < avail && s[n + 1] == '\n';
      take += crlf ? 2 : 1;
      len += 2;
      l.end = crlf ? line_end::crlf : s[n] == '\r' ? line_end::cr : line_end::lf;
    }
    std::memcpy(l.text, s, n);
    if (ended) {
      l.text[n] = '\r';
      l.text[n + 1] = '\n';
    }
    if (len < l.len) std::memset(l.text + len, 0, l.len - len);
    l.len = len;
    l.content = n;
    l.has_nul = pos_ < nul_end_ && find_byte(l.text, 0, n) != nullptr;
    l.has_eof = pos_ < eof_char_end_ && find_byte(l.text, 0x1A, n) != nullptr;
    l.cut = n > kMaxContent;
    pos_ += take;
    if (take > 0) {
      if (!continuing_) ++lines_;
      continuing_ = !ended;
    }
    l.number = lines_;
    return take > 0;
  }

 private:
  // Moves the unread bytes to the front and reads until more than the line limit is
  // buffered or the file ends; notes where the last zero byte and 0x1A character lie.
  void refill();

  FILE* f_ = nullptr;
  int64_t base_ = 0;  // file position of buf_[0]
  size_t pos_ = 0, end_ = 0;
  size_t nul_end_ = 0;       // buf_[nul_end_ - 1] is the last zero byte in the buffer; 0: none
  size_t eof_char_end_ = 0;  // the same for the end-of-file character 0x1A
  bool eof_ = false;
  uint64_t lines_ = 0;       // lines begun so far
  bool continuing_ = false;  // the last part read had no line end: the next continues it
  static constexpr size_t kBufferSize = 1 << 16;
  char buf_[kBufferSize + 8] = {};  // 8 bytes behind the data for 8-byte digit tests
};

// ---- Scanning ----------------------------------------------------------------------------

inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "%<width>d" (width 0: unlimited): skips white space, then an optional sign and at least one
// digit within width characters. Values beyond 32 bits saturate.
inline bool scan_int(const char*& p, int width, int32_t& out) {
  while (is_space(*p)) ++p;
  int left = width > 0 ? width : 1 << 30;
  bool negative = false;
  if ((*p == '-' || *p == '+') && left > 0) {
    negative = *p == '-';
    ++p;
    --left;
  }
  if (left == 0 || !is_digit(*p)) return false;
  int64_t v = 0;
  while (left > 0 && is_digit(*p)) {
    if (v < (int64_t{1} << 32)) v = v * 10 + (*p - '0');
    ++p;
    --left;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  out = static_cast<int32_t>(v);
  return true;
}

// "%c": the next character, without skipping white space; fails at the end of the text.
inline bool scan_char(const char*& p, int& out) {
  if (*p == 0) return false;
  out = static_cast<unsigned char>(*p++);
  return true;
}

// "%3s": skips white space, then one to three characters up to the next white space.
inline bool scan_word3(const char*& p, char out[4]) {
  while (is_space(*p)) ++p;
  int n = 0;
  while (n < 3 && *p != 0 && !is_space(*p)) out[n++] = *p++;
  out[n] = 0;
  return n > 0;
}

}  // namespace igc
