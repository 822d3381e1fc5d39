/*
 * Carries out the link side of a download: read_mem_info learns the page ring, download_range
 * selects a range and hands it to fetch_range, and download_check_block appends the decrypt table.
 * Sizes, blocks and table all pass through receive_with_retries. The steps share one buffer,
 * block, which must be held before they run and is overwritten by the next receive or selection,
 * so its content has to be used or written first.
 */
#include "data/download_steps.h"

#include <cstring>

#include "common/filout.h"
#include "data/download_plan.h"

uint8_t* block = nullptr;

namespace {

using download_plan::page_range;

// Taken from the fetch_style default, so range selection and the window's block reads keep the
// same number of tries.
constexpr int kTries = fetch_style{}.tries;

// The window's bar over a receive: (received + bar_begin) / bar_size before every polling
// pass and once more when the block is accepted; a bar_size of 0 counts as count.
receive_progress window_bar(const download_state& now, uint8_t row, uint16_t count) {
  if (!now.bar) return nullptr;
  const float begin = now.bar_begin;
  const float size = now.bar_size == 0.0f ? float(count) : now.bar_size;
  // The bar callback is held by reference, so the download_state must outlive the receive; begin
  // and size are copies. With bar_begin 8192, bar_size 20256 and 4096 bytes received, the bar
  // stands at 12288 / 20256, about 0.61.
  return [&bar = now.bar, row, begin, size](receive_step step, uint32_t received) {
    if (step != receive_step::byte_taken) bar(row, (static_cast<float>(received) + begin) / size);
  };
}

// A piece of the download that is announced (the block sizes are not).
struct announced {
  download_piece piece;
  uint16_t block;
};

// Receives one download block with up to style.tries tries; each try is announced (when
// `shown` is given), asks with `command` and wakes the recorder afterwards. In the dots style
// the block is received with the batch's dots; otherwise the bar is drawn when `show`.
link_result receive_with_retries(const download_state& now, uint8_t command, uint16_t count,
                                 uint8_t row, bool show, const announced* shown,
                                 const fetch_style& style = fetch_style{}) {
  link_result result = link_result::nothing_came;
  // Each try receives into the start of the block buffer again, and the result of the last try is
  // the one returned. In the dots style every failure is reported as broken, so callers cannot
  // tell silence from a damaged answer there.
  for (int t = 0; t < style.tries; ++t) {
    if (shown && now.announce) now.announce(shown->piece, shown->block, t);
    if (style.wake_before_block && shown && shown->piece == download_piece::data_block) start_syn();
    link_current_line().clear();
    send_command(command);
    if (style.dots)
      result = receive_block(block_buffer(), count, batch_dots(count)) == link_result::ok
                   ? link_result::ok
                   : link_result::broken;
    else
      result = receive_block(block_buffer(), count, show ? window_bar(now, row, count) : nullptr);
    // Done after a failed try too, before the command is sent again.
    wake_logger();
    if (result == link_result::ok) break;
  }
  return result;
}

// A short write counts as failure; a block of 0 bytes succeeds.
bool write_all(FILE* file, const uint8_t* data, size_t count) {
  return std::fwrite(data, 1, count, file) == count;
}

}  // namespace

receive_progress batch_dots(uint16_t count) {
  // For 256 bytes dot is 12, which prints 21 dots. Below 20 bytes it is 0, and the test for that
  // also keeps the remainder from dividing by zero.
  const uint32_t dot = count / 20;
  return [dot](receive_step step, uint32_t received) {
    if (step == receive_step::byte_taken && dot != 0 && received % dot == 0) {
      std::fputc('.', filout);
      std::fflush(filout);
    }
  };
}

link_result download::read_mem_info(memory_layout* layout) {
  *layout = {0, 6, 0x8000, 15};
  start_syn();
  // Stays the result when the wake-up gets no ACK; the preset layout then remains in *layout.
  link_result result = link_result::no_ack;
  if (ack_arrived()) {
    send_command(CMD_MEMINFO);
    result = receive_block(block_buffer(), kMemInfoLength);
    if (result == link_result::ok) {
      *layout = mem_info_from(block);
    } else if (result == link_result::nothing_came) {
      *layout = {0, 8, 0x8000, 15};
      result = link_result::ok;
    }
  }
  hotmode = 1;
  return result;
}

link_result download::select_range(const uint8_t descriptor[6]) {
  // Overwrites the start of the shared buffer, so data received earlier must already be used.
  std::memcpy(block, descriptor, kDescriptorLength);
  start_syn();
  link_result result = link_result::no_ack;
  if (ack_arrived()) {
    send_command(CMD_SELECT);
    send_block(block, kDescriptorLength);
    wait_data();
    // This second ACK answers the descriptor; the first one only answered the wake-up.
    result = ack_arrived() ? link_result::ok : link_result::checksum;
  }
  hotmode = 1;
  return result;
}

link_result download::fetch_range(download_state& now, int32_t length, FILE* file,
                                  const fetch_style& style, int32_t* fetched, bool* more,
                                  fetch_stop* stop) {
  *fetched = 0;
  *more = false;
  *stop = fetch_stop{fetch_step::sizes, now.flight_block};
  link_result result = receive_with_retries(now, CMD_SIZES, kSizesLength, 6, false, nullptr, style);
  if (result != link_result::ok) return result;
  uint16_t sizes[download_plan::kMaxBlocks];
  int blocks = 0;
  // The sizes are copied out of block here, before the first data block overwrites them. A partial
  // fetch passes length 0, so a full list that falls short is accepted and reported through *more
  // instead: sixteen blocks of 512 bytes cover 8192 of a 10000-byte range.
  result = download_plan::block_count(block, style.partial ? 0 : length, sizes, &blocks);
  if (result != link_result::ok) {
    // The first size that does not fit the block buffer names the block; a list that cannot
    // carry the range names the block after the sixteenth.
    int n = 0;
    while (n < download_plan::kMaxBlocks && sizes[n] <= kMaxBlockData) ++n;
    *stop = fetch_stop{fetch_step::block_size, uint16_t(now.flight_block + n)};
    return result;
  }

  int64_t total = 0;
  for (int n = 0; n < blocks; ++n) total += sizes[n];
  *more = style.partial && blocks == download_plan::kMaxBlocks && total < length;

  for (int n = 0; n < blocks; ++n) {
    const announced shown{download_piece::data_block, now.flight_block};
    *stop = fetch_stop{fetch_step::data_block, now.flight_block};
    // Block n has its own command, CMD_BLOCK + n, so a retry asks for the same block again.
    result = receive_with_retries(now, uint8_t(CMD_BLOCK + n), sizes[n], 6, true, &shown, style);
    if (result != link_result::ok) return result;
    *stop = fetch_stop{fetch_step::write, now.flight_block};
    // Written only once a try has succeeded, so retries never leave repeated or partial blocks in
    // the file.
    if (!write_all(file, block, sizes[n])) return link_result::write_error;
    *fetched += sizes[n];
    // Moved on only after the write, so the bar of a retried block starts from the same place and
    // *stop names the block that failed.
    now.bar_begin += sizes[n];
    ++now.flight_block;
    wake_logger();
  }
  *stop = fetch_stop{};
  return link_result::ok;
}

link_result download::download_range(download_state& now, int32_t start, int32_t end, FILE* file) {
  uint8_t descriptor[kDescriptorLength];
  download_plan::range_descriptor(page_range{start, end}, now.mem_info, descriptor);
  link_result result = link_result::no_ack;
  for (int t = 0; t < kTries; ++t)
    if ((result = select_range(descriptor)) == link_result::ok) break;
  if (result != link_result::ok) return result;

  wake_logger();
  // The selection used up its own ACKs; the block sizes are asked for only after this fresh
  // wake-up is answered.
  if (!ack_arrived()) return link_result::no_ack;
  int32_t fetched = 0;
  bool more = false;
  fetch_stop stop;
  return fetch_range(now, end - start, file, fetch_style{}, &fetched, &more, &stop);
}

// Belongs after the last range: bar_begin then holds the flight bytes written, and these 256 bytes
// are the remainder of bar_size. Neither bar_begin nor flight_block changes here.
link_result download::download_check_block(download_state& now, FILE* file) {
  wake_logger();
  if (!ack_arrived()) return link_result::no_ack;
  const announced shown{download_piece::check_block, 1};
  const link_result result = receive_with_retries(now, CMD_DECRYPT, 256, 6, true, &shown);
  if (result != link_result::ok) return result;
  if (!write_all(file, block, 256)) return link_result::write_error;
  return link_result::ok;
}
