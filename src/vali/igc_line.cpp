#include "vali/detail/igc_line.h"

#include "os/byte_search.h"

namespace igc {

void line_reader::refill() {
  std::memmove(buf_, buf_ + pos_, end_ - pos_);
  base_ += static_cast<int64_t>(pos_);
  end_ -= pos_;
  pos_ = 0;
  while (end_ <= kLineLimit && !eof_) {
    const size_t got = std::fread(buf_ + end_, 1, kBufferSize - end_, f_);
    if (got == 0) eof_ = true;
    end_ += got;
  }
  // Zero bytes are rare; lines wholly before the last one in the buffer need no search.
  const void* last_nul = find_last_byte(buf_, 0, end_);
  nul_end_ = last_nul ? static_cast<size_t>(static_cast<const char*>(last_nul) - buf_) + 1 : 0;
  const void* last_eof = find_last_byte(buf_, 0x1A, end_);
  eof_char_end_ = last_eof ? static_cast<size_t>(static_cast<const char*>(last_eof) - buf_) + 1 : 0;
}

}  // namespace igc
