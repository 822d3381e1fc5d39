// Interactive flight download of DATA-KVT.
//
// Every download is download_flight: it asks the recorder for its memory layout, reads the
// flight's memory range in pieces of 8192 bytes (every command tried up to three times),
// insists on the decrypt table at the end and converts the file to IGC text in a second
// window with a progress bar.
//
// A download is written to a temporary file beside the destination, which replaces the
// destination only when the flight and its decrypt table are complete; a failed download
// leaves an earlier file of the same name untouched. Everything the recorder sends is treated
// as outside input: block sizes, page numbers and the memory layout are checked before they
// size a transfer or a loop.
#pragma once

#include <cstdint>
#include <cstdio>

#include "data/download_plan.h"

// Layout of the flight being downloaded; read afresh for every flight.
extern MemInfo mem_info;
// Total bytes of the current download (flight bytes plus 256 for the decrypt table) and the
// bytes already written; the download bar shows (received + bar_begin) / bar_size.
extern float bar_size;
extern float bar_begin;
// Number of the data block being read, shown to the pilot; starts at 1 for every flight.
extern uint16_t flight_block;

// download_flight's result when the pilot answered N to replacing the file that is there.
constexpr int kKeptExisting = -5;

// Downloads the flight at that index of faidata in its own window ("Reading flight recorder")
// and, when toigc is set, converts it. Clears the flight's selection mark on success. Asks
// before replacing an existing file unless overwrite is set, and never writes a name this run
// has written for another flight ("Name already taken in this run!"); reports every failure
// in the window and waits for a key. Returns the download result: positive on success,
// kKeptExisting when the pilot declined to overwrite, 0 when the name was taken, kWriteError
// when the file could not be opened, else the failure code of the step that failed (0 or
// below). Needs block (the link's buffer) and an open screen.
int download_flight(uint8_t index);

// Asks the recorder for its memory layout into *layout. Presets pages 6..15; a recorder that
// acknowledges but sends nothing gets pages 8..15. Returns 1, -1, -2 or -3. The layout is
// taken as sent; datamenu::flight_span refuses one that makes no sense. Sets hotmode to 1.
int read_mem_info(MemInfo* layout);

// Command 0xCE with the 6-byte range descriptor. Returns 1 when the recorder acknowledged
// the range, -2 when it did not, -1 without an ACK to the wake-up. Sets hotmode to 1.
int select_range(const uint8_t descriptor[6]);

// Reads the data blocks of the linear address range start..end (pages of mem_info) and
// appends them to file; at most 16 blocks. Returns 1 or a failure code.
int download_range(int32_t start, int32_t end, FILE* file);

// Reads the 256-byte decrypt table and appends it to file. Returns 256 or a failure code.
int download_check_block(FILE* file);

// Converts the binary flight file path into path-without-extension + ".IGC", in a window
// ("Converting") that shows name and a progress bar filled by show_bar.
void convert_to_igc(const char* path, const char* name);

// Progress callback of the conversion. A negative value arms it with the scale -value and
// draws nothing; a value of 0 or more draws the bar (value / scale) at 3, 4 on the first call
// after arming and then on every 101st call.
void show_bar(int32_t value);
