// The binary verifier's reader (verify_kvt.cpp): a flight file read in place through a window
// onto its bytes, and the digested records handed to the digest run in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "os/file_map.h"
#include "os/file_offset.h"
#include "vali/md5.h"

namespace kvt_check {

// How a walk hands its digested bytes to the digest run.
enum class digest_mode {
  hold,       // update: held, and digested only when the run is finished
  now,        // update_now: dumped and digested in place (a run that nearly always finishes)
  dump_only,  // dump_only: dumped in place, never digested (the walk stops before finish)
  none,       // neither dumped nor digested: a walk that only looks for the signature record
};

// Sequential reader over the verifier's file with a window into its bytes, so that a record
// (tag and payload) is read in place, and digested records that follow one another in the
// file reach the digest run as one piece. The digested bytes and their order are exactly those of
// one update per record. A regular file is read through windows mapped from the file cache
// (a ten-hour flight fits one window), which saves copying every byte into a buffer; any other
// stream is read into a buffer.
class record_reader {
 public:
  // map, when not null, is attached to the file of f: the reader maps its windows through it.
  // run receives the digested bytes.
  record_reader(FILE* f, digest_mode mode, file_map* map, digest_run& run)
      : f_(f), mode_(mode), map_(map), run_(run), data_(buf_) {
    const int64_t p = file_tell(f);
    base_ = p < 0 ? 0 : static_cast<uint64_t>(p);
    if (p >= 0 && map_ && static_cast<uint64_t>(p) <= map_->file_size()) {
      size_t got = 0;
      if (const uint8_t* w = map_->window(base_, kWindow, &got)) {
        data_ = w;
        len_ = got;
        mapped_ = true;
      }
    }
  }
  ~record_reader() { flush_digest(); }
  record_reader(const record_reader&) = delete;
  record_reader& operator=(const record_reader&) = delete;

  // Makes n bytes from the current position available; false (and fewer bytes) at the end of
  // the file. The bytes stay valid until the next call. A mapped file that was found cut
  // shorter under the reader ends there: its window reads as zeros (padding) from the cut on,
  // and no further bytes come.
  bool ensure(size_t n) {
    if (len_ - pos_ >= n) return true;
    if (mapped_) {
      if (map_->changed()) return false;
      if (remap()) return len_ - pos_ >= n;
    }
    flush_digest();
    std::memmove(buf_, buf_ + pos_, len_ - pos_);
    base_ += pos_;
    len_ -= pos_;
    pos_ = 0;
    while (len_ < n) {
      const size_t got = std::fread(buf_ + len_, 1, sizeof buf_ - len_, f_);
      if (got == 0) return false;
      len_ += got;
    }
    return true;
  }
  size_t available() const { return len_ - pos_; }
  const uint8_t* here() const { return data_ + pos_; }
  void skip(size_t n) { pos_ += n; }
  uint64_t position() const { return base_ + pos_; }
  // True when the mapped file was found cut shorter under the reader (see ensure): the bytes
  // of the window from the cut on, read already or not, are zeros in place of the file's.
  bool cut() const { return map_ && map_->changed(); }

  // The most bytes a walk should take in one go before it hands them to the digest run: a run
  // that dumps and digests as it goes gets pieces that are still in the processor's cache
  // from the walk over them.
  size_t piece() const { return mode_ == digest_mode::now ? kPiece : SIZE_MAX; }

  // Adds n bytes at p (inside the window) to the digest run.
  void digest(const uint8_t* p, size_t n) {
    const size_t at = static_cast<size_t>(p - data_);
    const bool fits = mode_ == digest_mode::hold ? span_len_ + n <= 0xFFFF : span_len_ < piece();
    if (span_len_ && span_at_ + span_len_ == at && fits) {
      span_len_ += n;
      return;
    }
    flush_digest();
    span_at_ = at;
    span_len_ = n;
  }
  void flush_digest() {
    if (span_len_ == 0) return;
    switch (mode_) {
      case digest_mode::hold:
        run_.update(data_ + span_at_, static_cast<uint16_t>(span_len_));
        break;
      case digest_mode::now:
        run_.update_now(data_ + span_at_, span_len_);
        break;
      case digest_mode::dump_only:
        run_.dump_only(data_ + span_at_, span_len_);
        break;
      case digest_mode::none:
        break;
    }
    span_len_ = 0;
  }

 private:
  static constexpr size_t kWindow = size_t{1} << 20;
  static constexpr size_t kPiece = size_t{128} << 10;

  // Maps the next window from the current position on; a window that already reaches the end
  // of the file is kept as it is. True when the reader stays mapped; when the system refuses
  // the mapping, the reader goes on buffered from the current position.
  bool remap() {
    if (base_ + len_ >= map_->file_size()) return true;
    flush_digest();
    const uint64_t at = base_ + pos_;
    size_t got = 0;
    const uint8_t* w = map_->window(at, kWindow, &got);
    base_ = at;
    pos_ = 0;
    if (w) {
      data_ = w;
      len_ = got;
      return true;
    }
    mapped_ = false;
    data_ = buf_;
    len_ = 0;
    file_seek(f_, static_cast<int64_t>(at), SEEK_SET);
    return false;
  }

  FILE* f_;
  digest_mode mode_;
  file_map* map_;
  digest_run& run_;
  bool mapped_ = false;
  const uint8_t* data_;  // the window: the mapping or buf_
  uint64_t base_ = 0;    // file offset of data_[0]
  size_t pos_ = 0, len_ = 0;
  size_t span_at_ = 0, span_len_ = 0;
  uint8_t buf_[1 << 16];
};

}  // namespace kvt_check
