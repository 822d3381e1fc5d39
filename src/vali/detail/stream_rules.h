// The one rule set for what a signed record stream may hold. Both verifiers hand it the
// records of their stream in order: the binary verifier the records of the file, the IGC
// verifier the records it re-encodes from the lines. So a rule added here holds for both, and
// the two can never drift apart.
//
// An RSA-signed stream holds only what its digest covers, as a signing recorder writes it: no
// unknown, header, event or class text record (the binary verifier digests none of them, and
// the IGC form has no line that re-encodes into them), every record of the length its tag has
// (a text record of 64 characters or more would carry another record's tag), and every fix of
// validity A or V. A CRC-signed stream may hold every kind: its IGC form cannot rebuild header
// records or the lengths of unknown records, and its registers decide what is covered. After
// the signature record, both may hold only padding and the end record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/record_walk.h"
#include "vali/verdict_reason.h"

class stream_rules {
 public:
  // Records that every stream may hold with the length the current masks give them, so a
  // walk that takes them in a fast loop needs no check per record: fixes (both validity
  // tags), fix extensions, K data and padding.
  static constexpr bool always_allowed(uint8_t tag) {
    return tag == TAG_FIX_VALID || tag == TAG_FIX_INVALID || tag == TAG_FIX_EXT ||
           tag == TAG_K_DATA || tag == TAG_PADDING;
  }

  // The next record before the signature record: its tag, its payload of `length` bytes, and
  // where it comes from as a verdict_reason names it: `at` the binary file offset of the tag
  // or the IGC line number, `named` the tag or the line's record letter. A fix that the IGC
  // verifier re-encodes from a validity other than A or V is handed on with the tag 0 and its
  // 10 payload bytes. Mask records set the lengths of the extension records.
  void record(uint8_t tag, const uint8_t* payload, size_t length, uint64_t at, uint8_t named);

  // A record found after the signature record, at `at`; padding and the end record are
  // allowed there. In an IGC file any line after the G record but empty ones counts.
  void after_signature(uint8_t tag, uint64_t at);
  // The file ends after the signature record without the end record.
  void no_end_record(uint64_t at);

  // The first rule an RSA-signed or a CRC-signed stream broke (rule none when none was).
  const verdict_reason& rsa() const { return rsa_; }
  const verdict_reason& crc() const { return crc_; }

 private:
  static void note(verdict_reason& r, fault rule, uint64_t at, uint8_t tag) {
    if (r.rule == fault::none) r = verdict_reason{rule, at, tag};
  }

  uint16_t fix_ext_count_ = 0;
  uint16_t k_ext_count_ = 0;
  verdict_reason rsa_, crc_;
};
