// Field decoders of IGC text: header values, hexadecimal, times and coordinates. All of them
// stay within their buffers whatever the text holds.
#pragma once

#include <cstdint>

#include "format/record_walk.h"

// Copies the value after the first colon of the terminated line source into destination (size
// bytes): taken only when the character after the colon is printable ASCII, cut at the first
// line feed and then at the first carriage return, and always terminated at size - 1. Without
// a colon, or with an empty or unprintable value, destination is empty. Returns 0.
int esscanf(const char* source, char* destination, uint16_t size);

// Stores a zero byte at text[length] (text must have room for length + 1 bytes), then fills
// the one flight_info text field whose key ("PLT", "GTY", "GID", "CID", "CCL", "GPS", "FTY")
// stands at positions 2 to 4. Texts shorter than 5 characters or with no known key change
// nothing. Returns 0.
int decode_header(char* text, flight_info* info, uint8_t length);

// Decodes pairs of hexadecimal digits from the terminated text into output, at most capacity
// bytes; stops at the first pair that is not two hexadecimal digits. Returns the byte count.
uint16_t decode_hex(const char* text, uint8_t* output, uint16_t capacity);

// Reads the terminated text as "%2d%2d%2d" (hours, minutes, seconds) and writes
// h * 3600 + m * 60 + s. Numbers the scan does not reach count as 0.
void decode_time(const char* text, uint32_t* seconds);

// Reads the 17-character IGC position DDMMmmmN DDDMMmmmE from the terminated text as
// "%2ld%5ld%c%3ld%5ld%c" and writes both in 1/60000 degree, negative for S and W; a value
// whose hemisphere letter is not one of its two letters is 0, as are numbers the scan does not
// reach.
void decode_latlon(const char* text, int32_t* latitude, int32_t* longitude);
