// Interactive logbook window and interactive flight download of DATA-KVT.
//
// menu_logger shows the logbook (faidata, flt) in a scrolling table; the pilot marks flights
// with Ins and downloads them with F2. Every download is download_flight: it asks the recorder
// for its memory layout, reads the flight's memory range in pieces of 8192 bytes (every
// command tried up to three times), insists on the decrypt table at the end and converts the
// file to IGC text in a second window with a progress bar.
//
// A download is written to a temporary file beside the destination, which replaces the
// destination only when the flight and its decrypt table are complete; a failed download
// leaves an earlier file of the same name untouched. Everything the recorder sends is treated
// as outside input: block sizes, page numbers and the memory layout are checked before they
// size a transfer or a loop.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// Memory layout of the recorder (answer to command 0xD1): the flight memory is a ring of
// pages first..last, 32768 bytes each; a flight may run from the last page into the first.
struct MemInfo {
  uint16_t word0;  // not used further (default 0)
  uint8_t first;   // first page of the flight memory
  uint16_t word3;  // not used further (default 0x8000)
  uint8_t last;    // last page of the flight memory
};

// Layout of the flight being downloaded; read afresh for every flight.
extern MemInfo mem_info;
// Total bytes of the current download (flight bytes plus 256 for the decrypt table) and the
// bytes already written; the download bar shows (received + bar_begin) / bar_size.
extern float bar_size;
extern float bar_begin;
// Number of the data block being read, shown to the pilot; starts at 1 for every flight.
extern uint16_t flight_block;

// Result codes of the download steps: positive is success.
enum : int {
  kNothingCame = 0,     // nothing at all came back
  kNoAck = -1,          // the recorder did not answer the wake-up with ACK
  kChecksumError = -2,  // checksum error, or a range that was not acknowledged
  kBrokenAnswer = -3,   // the answer broke off (or made no sense)
  kWriteError = -4,     // writing the file failed
};

// Downloads the flight at that index of faidata in its own window ("Reading flight recorder")
// and, when toigc is set, converts it. Clears the flight's selection mark on success. Asks
// before replacing an existing file unless overwrite is set; reports every failure in the
// window and waits for a key. Returns the download result (positive on success), or 0 when
// the pilot declined to overwrite or the file could not be opened. Needs block (the link's
// buffer) and an open screen.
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

// The interactive logbook window. Returns when the pilot presses Esc in the list. Needs at
// least one flight in faidata (flt >= 1).
void menu_logger();

// Writes the flight line of logbook entry at the cursor in the current attribute (70
// characters), or 64 blanks for a negative entry.
void print_dirfai(int32_t entry);

// The pure arithmetic of the download, kept apart so that it can be checked on its own.
namespace datamenu {

constexpr int32_t kPageSize = 32768;
constexpr int32_t kRangeSize = 8192;
constexpr int kMaxBlocks = 16;
constexpr int kBlockLimit = 32768;  // data bytes that fit the link's block buffer

// One memory range of a download: linear addresses, end shared with the next range.
struct Range {
  int32_t start;
  int32_t end;
  bool operator==(const Range&) const = default;
};

// Linear start and end of the flight of a directory record (95 bytes, big-endian page and
// offset words at 1, 3, 5, 7); an end below the start is moved up by the size of the page
// ring. Returns false when the addresses do not describe a flight inside the ring of layout
// (first page above last, or a flight longer than the ring), so that a lying recorder cannot
// start an endless or overflowing download.
bool flight_span(const uint8_t* record, const MemInfo& layout, int32_t* start, int32_t* end);

// The ranges in which start..end is read: pieces of 8192 bytes, each ending where the next
// begins; one range even for an empty flight.
std::vector<Range> flight_ranges(int32_t start, int32_t end);

// The 6-byte descriptor of command 0xCE for one range: offsets least significant byte
// first, pages folded back into the ring when they lie above its last page.
void range_descriptor(const Range& range, const MemInfo& layout, uint8_t descriptor[6]);

// Reads the answer to command 0xCC (sixteen big-endian 16-bit sizes) into sizes and returns
// the number of blocks to ask for: block 0 always, then up to the first size of 0, at most
// 16. Returns -3 when a size to be asked for does not fit the block buffer, or when all
// sixteen are used (the list has no end mark) and they do not add up to range_length bytes:
// the range does not fit into sixteen blocks, and reading them would give a truncated flight.
int block_count(const uint8_t answer[32], int32_t range_length, uint16_t sizes[kMaxBlocks]);

}  // namespace datamenu
