// The reader's oracle: what the IGC verifier sees of a file must be what a reader of the file
// sees. The records the verifier re-encodes from the lines, converted back by the converter,
// give the file's lines, apart from the differences a verdict does not cover:
//   - the line-end style (CR LF, LF or CR: one per file) and empty lines;
//   - L lines with another maker's code than the A line's, which readers take as comments;
//   - the form of the G record (how its text is split into lines) and what may follow it:
//     empty lines and an end-of-file character as the last byte;
//   - times of 24 hours and more in B, K and L ORIGIN lines: the unwrapped form in which
//     earlier versions wrote flights across midnight, and the recorder's count that the
//     L ORIGIN line carries where the versions between wrote its time of day.
// A file that verifies and breaks this property shows a reader something its signature does
// not cover. The tamper sweep and a fuzz target check it for every good verdict.
#pragma once

#include <string>

// Runs the IGC verifier over the IGC text igc (with no dump file) and compares. Returns an
// empty string when the property holds, else a description of the first difference.
std::string reader_view_difference(const std::string& igc);

// The converter's IGC text of the binary flight file `file` (its bytes), converted in memory.
std::string converted_igc(const std::string& file);
