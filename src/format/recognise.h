// Recognition of flight files by their content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The one recognition of flight files by content, for VALI-KVT, CONV-KVT, DATA-KVT and the
// argument split (common/command_line.h): of the first size bytes of a file, bytes 1 to 7
// "STReRAZ" give FILE_TYPE_BINARY (15), else bytes 0 to 3 "AKVT", "APMW" or "AWUZ" give
// FILE_TYPE_IGC (10), else FILE_TYPE_NONE (0). The codes are those of format/record_walk.h.
uint8_t recognise_bytes(const uint8_t* data, std::size_t size);

// True when the first size bytes are those of an IGC file that recognise_bytes does not take
// (another maker's): the first byte is 'A', the A line ends within the bytes and a later line
// begins with 'H'. *maker gets the A line's characters after the A, up to three, as found
// (case and all: "AXCT2ed99" gives "XCT", "AXSR" gives "XSR").
bool foreign_igc(const uint8_t* data, std::size_t size, std::string* maker);
