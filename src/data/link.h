// Recorder link protocol: waking the recorder and keeping it awake, commands, and CRC-8
// checksummed blocks in either direction, on top of the serial driver (serial/cb.h).
//
// A checksummed block is N data bytes and one checksum byte: the CRC-8 register (crcval,
// common/crc8.h) after folding the N bytes into 0xFF. The receiver folds all N + 1 bytes
// and accepts the block when the register ends at 0. N is never sent; both sides know it.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "common/exit_hooks.h"
#include "link/protocol.h"

// Size of the block buffer: the largest block (32768 data bytes) and its checksum byte.
constexpr uint32_t BLOCK_SIZE = 32769;

// The download code's block buffer (BLOCK_SIZE bytes), allocated and freed by its owner
// (read_logger); receive_block_bar and send_block_bar work on it. nullptr when not held.
extern uint8_t* block;

// Keep-alive flag: while non-zero the timer thread sends a SYN about every 0.99 s.
// Written by the foreground, read by the timer thread.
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

// Receives count data bytes and the checksum byte into dest, which must hold count + 1
// bytes. The answer must start within about 100 ms and may pause at most about 100 ms
// between bytes. Prints "." to filout after every (count / 20)-th byte (none for blocks
// under 20 bytes). Returns 1 when the block was complete and its checksum matched, else 0.
int receive_block(uint8_t* dest, uint16_t count);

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
// then an ACK is expected. Returns 1 when the recorder acknowledged, else 0. Sets hotmode
// to 1 before returning. Needs block.
int select_flight(const uint8_t* descriptor);

// Interactive receive of count bytes plus checksum into block, without dots. When show is
// non-zero the bar is drawn (see link_set_bar) with (received + bar_begin) / bar_size before
// every polling pass and once more on success; a bar_size of 0 counts as count.
// Returns count when accepted, 0 when nothing arrived, -3 when the answer stopped part-way,
// -2 when the checksum did not match (also when block is missing or count exceeds 32768).
int receive_block_bar(uint8_t row, uint16_t count, float bar_begin, float bar_size, uint8_t show);

// Interactive send of count bytes of block plus checksum; with show non-zero the bar is set
// to k * 100 / count before each 100-byte group k and to 1.0 after the checksum.
void send_block_bar(uint8_t row, uint16_t count, uint8_t show);

// One timer tick (about 18.2 per second): every 18th tick, while hotmode is set, a SYN is
// queued. Called by the timer thread; tests may call it directly as a fake timer.
void time_synchro();

// The keep-alive timer: a thread that calls time_synchro every 1/18.2 s from construction to
// destruction, owned by the scope that needs the keep-alive (the program, after the serial
// port is opened). Its destruction stops the thread and waits for it. Should the program
// end through exit() from inside that scope, an exit hook stops it first, so that it is
// gone before the serial port, registered earlier, is restored. One at a time.
class TimeSynchro {
 public:
  TimeSynchro();
  ~TimeSynchro();
  TimeSynchro(const TimeSynchro&) = delete;
  TimeSynchro& operator=(const TimeSynchro&) = delete;

  // Stops the thread and waits for it; safe to call again.
  void stop();

 private:
  std::jthread thread_;
  ExitHook exit_hook_;
};

// Stops the running timer thread (see TimeSynchro), if any, and waits for it.
void oldtime();

// Progress bar seam: fraction 0.0 to 1.0 for the bar at column 3 of row `row` of the current
// window, 34 cells wide. The interactive download sets it to the screen library's bar;
// nullptr (the default) draws nothing.
using link_bar_fn = void (*)(uint8_t row, float fraction);
void link_set_bar(link_bar_fn bar);

// Pause seam: every pause of the link, and of the download code above it, goes through it.
// nullptr restores real sleeps.
using link_sleep_fn = void (*)(unsigned ms);
void link_set_sleep(link_sleep_fn sleep_ms);

// Pauses ms milliseconds through the pause seam.
void link_pause(unsigned ms);
