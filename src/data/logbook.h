// The recorder's logbook as DATA-KVT holds it: the directory records of its flights, and
// the time texts of a record.
#pragma once

#include <cstdint>

#include "link/directory_record.h"

// The most flight records a logbook read takes: more than a recorder holds, so a list that
// goes on past it never ends. The format bounds a recorder's memory, not its flights: the
// page ring has at most 256 pages of 32,768 bytes (a page travels as one byte), 8 MiB, and
// the shortest stream (a start and an end record) takes 20 bytes, which would allow 419,430
// flights, hours of list. A flight as recorders write it takes about 14 bytes a second (a fix
// and its extensions) besides its header, so 8 MiB hold at most 1,024 flights of ten minutes
// (8 KiB). The bound is that: a record takes 25 ms at 38400 bit/s, so the longest list lasts
// 26 s at 38400 bit/s, 51 s at 19200, 7 min at 2400.
constexpr int kMaxLogbookRecords = 1024;

// The logbook holds every record of a read, up to that bound.
constexpr int kMaxFlights = kMaxLogbookRecords;

// The logbook of one run: index 0 holds the record the recorder sent last. Every text field
// of a stored record is zero-terminated within its field, whatever the recorder sent. The
// program's main owns one and hands it to the read of the list, the batch download and the
// logbook window; faidata and flt are the names the recorder's documents give its records
// and their number.
struct logbook {
  uint8_t faidata[kMaxFlights][dirrec::kSize] = {};
  // Number of valid records in faidata (0 to kMaxFlights).
  uint16_t flt = 0;

  // Stores one directory record received from the recorder at index 0, moving the others
  // down (the oldest drops out when kMaxFlights are held). Clears the selection mark,
  // terminates every text field within its bounds and computes the duration at offset 36.
  void store_record(const uint8_t* record);
};

// Seconds of the day from "HH:MM:SS" (a one-digit hour has a blank in front). Characters
// are taken as digit values without checking.
int32_t sto(const char* text);
// Duration from start to end in seconds; -1 when either is negative; a flight that crossed
// midnight (start > end) is counted over it.
int32_t tdif(int32_t start, int32_t end);
// Duration text "%2ld:%02ld:%02ld", or "--:--:--" for 0 or less. Returns a module buffer
// that the next call overwrites.
const char* tto(int32_t seconds);
