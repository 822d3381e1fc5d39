// Recorder link protocol, the host's side: waking the recorder, commands, and CRC-8
// checksummed blocks in either direction, on top of the link's line (link/line.h, by default
// the serial driver). The keep-alive timer is link/keep_alive.h; the bytes and records on the
// wire are link/wire.h.
//
// A checksummed block is N data bytes and one checksum byte: a CRC-8 register
// (format/crc8.h) after folding the N bytes into 0xFF. The receiver folds all N + 1 bytes
// and accepts the block when the register ends at 0. N is never sent; both sides know it.
//
// Results: a step that succeeds or not returns bool; a step that can fail in several ways
// returns a link_result, and what it counts goes into an out-parameter. The link prints and
// draws nothing: a receive reports its progress to a callback its caller gives.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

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
  bad_argument,  // the caller's mistake: a block that does not fit the buffer given
};

// Keep-alive flag: while non-zero the timer thread sends a SYN about every 0.99 s
// (link/keep_alive.h). Written by the foreground, read by the timer thread.
extern std::atomic<uint8_t> hotmode;

// Sets hotmode to a value for the guard's lifetime and puts back the value it had.
class hotmode_scope {
 public:
  explicit hotmode_scope(uint8_t value) : saved_(hotmode.exchange(value)) {}
  ~hotmode_scope() { hotmode = saved_; }
  hotmode_scope(const hotmode_scope&) = delete;
  hotmode_scope& operator=(const hotmode_scope&) = delete;

 private:
  uint8_t saved_;
};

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

// How a receive goes on, for its caller's progress display: before every polling pass
// (polling), after every byte taken (byte_taken), and once when the block was accepted
// (accepted); with the bytes received so far, of count + 1.
enum class receive_step : uint8_t { polling, byte_taken, accepted };
using receive_progress = std::function<void(receive_step step, uint32_t received)>;

// Receives count data bytes and the checksum byte into dest. The answer must start within
// about 100 ms and may pause at most about 100 ms between bytes. Returns ok when the block was
// complete and its checksum matched, nothing_came when nothing arrived, broken when the
// answer stopped part-way, checksum when the checksum did not match, and bad_argument,
// before any byte is taken, when dest cannot hold count + 1 bytes. Bytes after the block stay
// on the line.
link_result receive_block(std::span<uint8_t> dest, uint16_t count,
                          const receive_progress& progress = nullptr);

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

// Pauses ms milliseconds on the link's line (link/line.h).
void link_pause(unsigned ms);
