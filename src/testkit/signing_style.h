// The style in which a recorder writes a flight that it signs, so that its binary file and the
// IGC file converted from it both verify (the README's "What a signing recorder writes").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sign {

// The first place where an unsigned binary flight file (stream, end record, decrypt table)
// is not written in the style the chosen signature needs, so that its binary form and the
// IGC file converted from it would not both verify: a text naming the record and the fix,
// or "" when the file is in style. RSA: header lines, events and the class as text records,
// no header, event, class text or unknown records and no padding. CRC: the header block's
// lines and the events as binary records, not as text records. Both: a flight number of 1
// or more, no mask with bit 15 or without any bit, K data offsets below 128, task points
// flagged 3 (first), 1 and 2 (last, a single point too).
std::string style_fault(const std::vector<uint8_t>& file, bool rsa);

}  // namespace sign
