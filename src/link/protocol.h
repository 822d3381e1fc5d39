// Recorder link protocol, the host's side: waking the recorder, commands, and CRC-8
// checksummed blocks in either direction, on top of the link's line (link/line.h, by default the
// serial driver). The keep-alive timer is link/keep_alive.h; the bytes and records on the wire are
// link/wire.h.
//
// A checksummed block is N data bytes and one checksum byte: the CRC-8 register (crcval,
// format/crc8.h) after folding the N bytes into 0xFF. The receiver folds all N + 1 bytes
// and accepts the block when the register ends at 0. N is never sent; both sides know it.
//
// Results: a step that succeeds or not returns bool; a step that can fail in several ways
// returns a link_result, and what it counts goes into an out-parameter. The functions that
// the download code has always called with numeric codes (receive_block_bar) keep those
// codes as thin wrappers over the typed steps of namespace hostlink.
#pragma once

#include <atomic>
#include <cstdint>

#include "link/line.h"
#include "link/wire.h"

// What a step of the link or of a download came to.
enum class link_result : uint8_t {
  ok,
  nothing_came,  // nothing at all came back
  no_ack,        // the recorder did not answer the wake-up with ACK
  checksum,      // checksum error, or a range that was not acknowledged
  broken,        // the answer broke off (or made no sense)
  write_error,   // writing the file failed
};

// The numeric code of a result, as the interactive download's steps have always given it:
// ok_value on success, 0 when nothing came, -1 no ACK, -2 checksum, -3 broken answer, -4 a
// file that could not be written.
constexpr int link_code(link_result r, int ok_value) {
  switch (r) {
    case link_result::ok:
      return ok_value;
    case link_result::nothing_came:
      return 0;
    case link_result::no_ack:
      return -1;
    case link_result::checksum:
      return -2;
    case link_result::broken:
      return -3;
    case link_result::write_error:
      return -4;
  }
  return -3;
}

// The download code's block buffer (BLOCK_SIZE bytes), allocated and freed by its owner
// (read_logger); receive_block_bar and send_block_bar work on it. nullptr when not held.
extern uint8_t* block;

// Keep-alive flag: while non-zero the timer thread sends a SYN about every 0.99 s
// (link/keep_alive.h). Written by the foreground, read by the timer thread.
extern std::atomic<uint8_t> hotmode;

// Wake-up: clears hotmode, then three times sends SYN and waits 100 ms, discarding what
// arrived after the first two. Only the answer to the third SYN is left in the receive ring;
// the caller then tests at once for ACK.
void start_syn();

// Interactive wake-up: SYN, wait_data, discard received bytes, SYN, wait_data. Leaves
// hotmode alone. The caller then tests for ACK.
void wake_logger();

// Waits up to 2 s (200 polls, 10 ms apart) for at least one received byte.
void wait_data();

// The test after a wake-up: true when a byte has arrived and it is ACK. A byte that has
// arrived is taken from the receive ring either way.
bool ack_arrived();

// Sends STX and the command byte through the transmit ring.
void send_command(uint8_t command);

// Receives count data bytes and the checksum byte into dest, which must hold count + 1
// bytes. The answer must start within about 100 ms and may pause at most about 100 ms
// between bytes. Prints "." to filout after every (count / 20)-th byte (none for blocks
// under 20 bytes). True when the block was complete and its checksum matched.
bool receive_block(uint8_t* dest, uint16_t count);

// Sends count bytes of src and their checksum, then waits until the transmit ring is empty.
void send_block(const uint8_t* src, uint16_t count);

// After an answer was given up (it did not start or stopped within the patience of a
// receive), discards whatever the recorder still sends until the line has been quiet for
// kDrainQuietMs, so that a late answer is never taken for the answer to the next command.
// The keep-alive is off meanwhile (each SYN would be answered) and comes back as it was.
// Gives up after kDrainLimitMs of steady bytes (a full block at 2400 bit/s fits).
constexpr unsigned kDrainQuietMs = 1000;
constexpr unsigned kDrainLimitMs = 150000;
void drain_line();

// Batch form of command 0xCE: wake-up, STX 0xCE, the 6-byte descriptor as a block, 100 ms,
// then an ACK is expected. True when the recorder acknowledged. Sets hotmode to 1 before
// returning.
bool select_flight(const uint8_t* descriptor);

namespace hostlink {
// Interactive receive of count bytes plus checksum into block, without dots. When show is
// set the bar is drawn (see link_set_bar) with (received + bar_begin) / bar_size before
// every polling pass and once more on success; a bar_size of 0 counts as count. Returns ok
// when the block was accepted, nothing_came when nothing arrived, broken when the answer
// stopped part-way, checksum when the checksum did not match (also when block is missing or
// count exceeds kMaxBlockData).
link_result receive_block_bar(uint8_t row, uint16_t count, float bar_begin, float bar_size,
                              bool show);
}  // namespace hostlink

// hostlink::receive_block_bar with its numeric code: count when accepted, else link_code.
int receive_block_bar(uint8_t row, uint16_t count, float bar_begin, float bar_size, uint8_t show);

// Interactive send of count bytes of block plus checksum; with show non-zero the bar is set
// to k * 100 / count before each 100-byte group k and to 1.0 after the checksum.
void send_block_bar(uint8_t row, uint16_t count, uint8_t show);

// Progress bar seam: fraction 0.0 to 1.0 for the bar at column 3 of row `row` of the current
// window, 34 cells wide. The interactive download sets it to the screen library's bar;
// nullptr (the default) draws nothing.
using link_bar_fn = void (*)(uint8_t row, float fraction);
void link_set_bar(link_bar_fn bar);

// Pauses ms milliseconds on the link's line (link/line.h).
void link_pause(unsigned ms);
