// Why a file failed its check: the first rule it broke and where, handed out beside the
// verdict so that a program can name the reason. The layers only fill it; the programs make
// the messages.
#pragma once

#include <cstdint>

enum class fault : uint8_t {
  none,  // no rule broken (a verdict of its own: a digest that differs, no key, ...)

  // What a signed record stream may hold (stream_rules.h); the same for both verifiers.
  unknown_record,     // a record kind the format does not define (RSA)
  header_record,      // a header record, which the digest does not hold (RSA)
  event_record,       // an event record, likewise (RSA)
  class_text_record,  // a class text record, likewise (RSA)
  fix_validity,       // a fix whose validity is neither A nor V
  record_length,      // a record whose length is not the one its tag has (RSA)
  after_signature,    // a record after the signature other than padding and the end record
  no_end_record,      // the file ends after the signature without the end record
  unknown_budget,     // a 16th unknown record in a binary file

  // The bytes of a binary file around its record stream.
  cut_record,        // the file ends inside a record
  after_end_record,  // a byte other than zero between the end record and the decrypt table
  no_decrypt_table,  // fewer than the table's 256 bytes after the end record
  decrypt_table,     // a table entry of a record kind of fixed length that is neither 0 nor
                     // that length

  // Lines of an IGC file.
  not_converter_text,  // not the text the converter writes for the record bytes re-encoded
  mixed_line_ends,     // a line end of another style than the file's first
  line_too_long,       // longer than the read limit of 255 characters
  zero_byte,           // a zero byte among the characters
  eof_character,       // the end-of-file character 0x1A before the last byte
  not_a_record,        // a line that is no record (lower case, M to Z, digits, blanks)
  foreign_origin,      // an L ORIGIN line of another maker's code
  unknown_line,        // an own-code L UNKNOWN line (RSA), or one no unknown record gives (CRC)
  empty_line,          // an own-code L EMPTY line, which the converter never writes
  no_k_extensions,     // a K line while no J line declares K extensions
  out_of_order,        // a line where the converter never writes it (A not first, ...)
  too_many_points,     // a task declaration with more than twelve point lines
  digest_budget,       // the bytes digested exceed 4 times the bytes read plus 1 MiB
  after_g_record,      // anything but empty lines after the G record
};

struct verdict_reason {
  fault rule = fault::none;
  // IGC file: the line number (from 1); binary file: the file offset of the record.
  uint64_t at = 0;
  // IGC file: the line's record letter; binary file: the record's tag.
  uint8_t record = 0;
};
