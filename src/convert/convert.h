// The IGC conversion engine shared by CONV-KVT and DATA-KVT.
#pragma once

#include <cstdint>
#include <cstdio>

// Progress callback: receives the current read position of the input file in bytes (signed
// 32-bit, as DATA-KVT's progress bar takes it). Called once before each record is read.
using progress_fn = void (*)(int32_t position);

// Where a conversion ended.
enum class convert_end : uint8_t {
  end_record,   // the end record was reached
  end_of_file,  // end of file where a tag was expected
};

// Converts one binary flight file, open for binary reading at its start, into IGC text on
// out (open for binary writing), record by record, every line ended with CR LF. Unknown
// records are sized by the input's own decrypt table, its last 256 bytes (the global table
// is not touched). progress may be null. Neither
// stream is closed; output errors are left in the stream's error state for the caller to
// check (ferror), because only the caller knows what a failed file means.
// A record that the end of the file cuts short writes nothing, and the conversion then ends
// with end_of_file.
// The times computed from a record's seconds (B, K and L ORIGIN lines, the E lines of event
// records) are written as times of day: a flight across midnight goes on at 00:00:00. The
// declaration time of a task (C) is written as its record holds it, beside its own date.
// Files are converted with convert_file (convert/convert_file.h), which says what became of
// the IGC file.
convert_end convert_stream(FILE* in, FILE* out, progress_fn progress);

// convert_stream with the engine's numeric codes: CONVERT_END_RECORD or CONVERT_END_OF_FILE.
constexpr uint16_t CONVERT_END_RECORD = 2;
constexpr uint16_t CONVERT_END_OF_FILE = 64;
uint16_t convert_kvt2igc(FILE* in, FILE* out, progress_fn progress);
