// IGC file verifier: re-encodes the lines of an IGC file into the binary record stream they
// were converted from, digests that stream and folds its fields into the eleven CRC-8
// registers, and checks the security (G) record at the end of the file against them.
//
// The verifier, check_igc, checks one IGC file, open for binary reading at its start, from its
// first line to its first G record and the empty lines after it, and returns the verdict:
//   no_signature       end of file before any G line
//   crc_ok, crc_bad    CRC record, the 22 letters match the registers or differ
//   unknown_signature  G record of type "0"
//   rsa_igc_bad        RSA record but a line failed its form check (a line that is not the
//                      converter's text for the bytes it is re-encoded into or stands where
//                      the converter writes none, a line the converter never writes, an L
//                      ORIGIN line of another maker's code, a second line-end style, anything
//                      but empty lines after the G record, a digest past its budget), or a
//                      re-encoded record that the stream rules (stream_rules.h) refuse
//   crc_igc_bad        the same for a CRC record
//   rsa_ok, rsa_digest, rsa_failed, no_key  RSA record: the result of verify_signature
//                      (rsa_failed also for a key-ring record too short to hold its key id)
// It fills *info (read_init with FILE_TYPE_IGC, then the A, H, I, J and C lines; the signature
// bits only for an RSA record checked without a line error), rebuilds the fix, and uses the
// context's digest run (md5.h) with its dump file. cb, when given, receives the file position
// before every line that the main loop takes. Lines end at CR LF, LF or CR, one style a file.
// Times of day past midnight in B and K lines come wrapped (00 hours on) or, from earlier
// versions, unwrapped (24 hours on), one form a file; both re-encode to the record's time,
// which counts on past midnight from the origin. L ORIGIN lines carry the recorder's count
// (hours past 23 as they come); the versions that wrote the origin's time of day instead are
// read as well: such a file past midnight reads like a clock that starts again at 0, and is
// read the other way too when its signature does not match the first reading (the file is
// read again from its start position). The result's reason is the rule of a line error with
// its line number and record letter; its registers and fix are those where the check ended.
// decode_verify_igc (verify.h) is the check in the program's context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vali/verify.h"

// What a record handed to a record sink is: a record, a text record (its tag is its length,
// which may be 64 or more in a CRC-signed file's header lines), the bytes of one own-code
// L UNKNOWN line (an unknown record, or the rest of one when the line before held 20 bytes),
// or the zero bytes of an L EMPTY line. restart (no bytes, line 0): the verifier reads the
// file again from its start, and the records before are void.
enum class igc_record_kind : uint8_t { record, text, unknown, padding, restart };
// Receives every record the verifier re-encodes, in stream order: its bytes (tag first) and
// the number of the line it comes from. For tests that compare the verifier's view of a file
// with a reader's, by converting the records back.
using igc_record_sink = void (*)(void* context, igc_record_kind kind, const uint8_t* bytes,
                                 size_t n, uint64_t line);

// How check_igc reads a file.
struct igc_options {
  // On (the default), B lines that are exactly the converter's text are read where they lie
  // in the read buffer; off, every line is copied out of it first. B lines have one reading
  // either way (a fast case for the converter's text, then the general one), so both give the
  // same verdict, registers, digest and fix; tests switch it off to compare the two.
  bool direct_fix_lines = true;
  // The receiver of every re-encoded record (null: none), and the context it is called with.
  igc_record_sink sink = nullptr;
  void* sink_context = nullptr;
};

verify_result check_igc(FILE* f, flight_info* info, verify_context context,
                        const igc_options& options = {}, progress cb = nullptr);
