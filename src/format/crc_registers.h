// The eleven CRC registers of a CRC-signed binary flight file: which record fields each one
// folds, and the 22 letters of the CRC signature record that carry them. The binary verifier,
// the IGC verifier and the test kit's signer all index the registers by these names.
#pragma once

#include <cstdint>

// Register indices, in the order of the signature record's letters.
enum reg_index {
  R_EVENT,   // event records, with the time of the fix that follows them
  R_LAT,     // fix latitudes
  R_LON,     // fix longitudes
  R_TIME,    // fix times and K data times
  R_GNSS,    // fix GNSS altitudes
  R_PRESS,   // fix pressure altitudes
  R_IDENT,   // identity and version records
  R_HEADER,  // the header record, blanked behind its class index
  R_TASK,    // the task record
  R_EXT,     // extension masks and values, class text
  R_DATE,    // the date record and each fix's validity letter
  R_COUNT
};

// Letters of a CRC signature record: two per register.
constexpr int CRC_LETTER_COUNT = 2 * R_COUNT;

// Writes the CRC_LETTER_COUNT letters of the registers reg[0 .. R_COUNT - 1] to text: per
// register 'A' plus its high nibble, then 'E' plus its low nibble.
void crc_register_letters(const uint8_t* reg, uint8_t* text);
