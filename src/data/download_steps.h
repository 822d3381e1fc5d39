// The steps of the interactive download on the recorder link: the memory layout, a range
// selection, the data blocks of one range and the decrypt table, every command tried up to
// three times. Each step returns a link_result (link/protocol.h).
// The steps draw nothing themselves: the progress bar goes through the download's bar
// callback, and each try of a block is announced through its announce callback.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>

#include "link/protocol.h"
#include "link/wire.h"

// Announces try `attempt` (0, 1, 2) of a piece of the download: a data block (block is its
// flight_block number) or the decrypt table, the check block (block is 1).
enum class download_piece : uint8_t { data_block, check_block };
using download_announce = std::function<void(download_piece piece, uint16_t block, int attempt)>;

// Draws the progress bar: fraction 0.0 to 1.0 for the bar at column 3 of row `row` of the
// current window, 34 cells wide.
using download_bar = std::function<void(uint8_t row, float fraction)>;

// The state of one flight's download, which its downloader (the window's or the batch's) owns
// and hands to every step.
struct download_state {
  memory_layout mem_info = {0, 8, 0x8000,
                            15};  // layout of the flight; read afresh for every flight
  // Total bytes of the download (flight bytes plus 256 for the decrypt table) and the bytes
  // already written; the download bar shows (received + bar_begin) / bar_size.
  float bar_size = 0;
  float bar_begin = 0;
  uint16_t flight_block = 1;   // number of the data block being read, shown to the pilot
  download_announce announce;  // each try of a piece; empty announces nothing
  download_bar bar;            // the progress of each data block; empty draws nothing
};

// The download code's block buffer (BLOCK_SIZE bytes), allocated and freed by its owner
// (read_logger); the steps receive into it. nullptr when not held.
extern uint8_t* block;

// The block buffer as the link's receive takes it (empty when not held).
inline std::span<uint8_t> block_buffer() { return {block, block ? BLOCK_SIZE : 0}; }

// The batch's progress of a receive of count bytes (receive_block): "." to filout after every
// (count / 20)-th byte taken (none for blocks under 20 bytes).
receive_progress batch_dots(uint16_t count);

// How a range fetch tries and shows itself. The window tries every command three times and
// draws the bar; the batch tries once and prints its dots (batch_dots) to filout.
struct fetch_style {
  int tries = 3;
  bool dots = false;
  // A range whose sixteen blocks do not reach its end is read as far as they go, and the
  // caller goes on from there with a range of its own; without it such a range is broken
  // before a block is asked for.
  bool partial = false;
  // Each data block is asked for after a fresh wake-up (start_syn), whose clearing of the
  // receive ring also takes a late keep-alive answer: the batch's way.
  bool wake_before_block = false;
};

// Where a failed range fetch stopped: at the block sizes, or at a data block whose size the
// list cannot give (too large, or a list too short for the range), that was not received, or
// not written; the block as download_state::flight_block counts it.
enum class fetch_step : uint8_t { none, sizes, block_size, data_block, write };
struct fetch_stop {
  fetch_step step = fetch_step::none;
  uint16_t number = 0;
};

namespace download {

// Asks the recorder for its memory layout into *layout. Presets pages 6..15; a recorder that
// acknowledges but sends nothing gets pages 8..15 (ok). Returns ok, no_ack, checksum or
// broken. The layout is taken as sent; download_plan::flight_span refuses one that makes no
// sense. Sets hotmode to 1.
link_result read_mem_info(memory_layout* layout);

// Command 0xCE with the 6-byte range descriptor: ok when the recorder acknowledged the range,
// checksum when it did not, no_ack without an ACK to the wake-up. Sets hotmode to 1.
link_result select_range(const uint8_t descriptor[6]);

// The range fetch of every download: reads the block sizes of the range the recorder has
// selected (length bytes long), then its data blocks in order, and appends them to file.
// Each block is announced (now.announce) before each try; after each receive and each
// written block the recorder is woken (wake_logger). Adds every written block to
// now.bar_begin and counts now.flight_block on. *fetched gets the bytes written; *stop where
// a failure happened; *more (partial style) whether the recorder's sixteen blocks ended
// before length bytes, so that the rest of the range is still to read.
link_result fetch_range(download_state& now, int32_t length, FILE* file, const fetch_style& style,
                        int32_t* fetched, bool* more, fetch_stop* stop);

// Reads the data blocks of the linear address range start..end (pages of now.mem_info) and
// appends them to file: the range is selected (three tries), the recorder woken, and
// fetch_range reads it in the window's style (at most 16 blocks).
link_result download_range(download_state& now, int32_t start, int32_t end, FILE* file);

// Reads the 256-byte decrypt table and appends it to file.
link_result download_check_block(download_state& now, FILE* file);

}  // namespace download
