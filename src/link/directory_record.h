// The directory record: one flight of the recorder's logbook, 95 bytes as the recorder sends
// them in answer to CMD_LOGBOOK. The one description of its layout and of the flight's place
// in the recorder's memory, for the host's logbook and downloads and for the emulator that
// writes such records.
#pragma once

#include <cstdint>

#include "link/wire.h"

// Multi-byte numbers are big-endian except the duration, which the host stores itself.
namespace dirrec {
constexpr int kSize = 95;
constexpr int kMark = 0;          // from the recorder: 0 ends the list; in faidata: 1 = selected
constexpr int kStartOffset = 1;   // 2 bytes, offset within the start page
constexpr int kStartPage = 3;     // 2 bytes
constexpr int kEndOffset = 5;     // 2 bytes
constexpr int kEndPage = 7;       // 2 bytes
constexpr int kDate = 9;          // 9 bytes, "DD.MM.YY" + 0
constexpr int kTakeoff = 18;      // 9 bytes, "HH:MM:SS" + 0 (one-digit hour: leading blank)
constexpr int kLanding = 27;      // 9 bytes, same form
constexpr int kDuration = 36;     // 4 bytes, signed seconds in host byte order
constexpr int kPilot = 40;        // 19 bytes, zero-terminated
constexpr int kType = 59;         // 32 bytes, zero-terminated recorder type text
constexpr int kSerial = 91;       // 2 bytes
constexpr int kFlightOfDay = 93;  // 2 bytes

// Widths of the text fields.
constexpr int kDateWidth = 9;
constexpr int kTimeWidth = 9;
constexpr int kPilotWidth = 19;
constexpr int kTypeWidth = 32;

// Linear addresses (page * kPageSize + offset, from the record's page and offset words) of
// the flight's first byte and of its end. The end of a flight that runs from the last page
// of the ring into the first lies below its start.
int64_t start_address(const uint8_t* record);
int64_t end_address(const uint8_t* record);

// The range descriptor of CMD_SELECT for the record's own addresses: its offsets, and the
// low bytes of its pages.
void select_descriptor(const uint8_t* record, uint8_t descriptor[kDescriptorLength]);

// Writes the flight's addresses into the record's page and offset words.
void put_span(uint8_t* record, uint32_t start_page, uint32_t start_offset, uint32_t end_page,
              uint32_t end_offset);
}  // namespace dirrec
