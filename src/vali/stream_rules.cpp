/*
 * Holds each record of a stream against the rules for signed files and notes breaches separately
 * for the RSA and the CRC verdict. Mask records set the extension counts that give later records
 * their expected length, so records must arrive in file order.
 */
#include "vali/detail/stream_rules.h"

#include "format/byte_order.h"

void stream_rules::record(uint8_t tag, const uint8_t* payload, size_t length, uint64_t at,
                          uint8_t named) {
  if (tag == TAG_PADDING && length != 0) {
    // Only a fix re-encoded from a validity other than A or V looks like this.
    note(rsa_, fault::fix_validity, at, named);
    note(crc_, fault::fix_validity, at, named);
    return;
  }
  if ((tag == TAG_FIX_MASK || tag == TAG_K_MASK) && length == LEN_MASK) {
    const uint16_t count = count_extensions(be16(payload + 2));
    (tag == TAG_FIX_MASK ? fix_ext_count_ : k_ext_count_) = count;
  }
  switch (tag) {
    case TAG_HEADER:
      // Noted for RSA only, and the return skips the length check for this record.
      note(rsa_, fault::header_record, at, named);
      return;
    case TAG_EVENT:
      note(rsa_, fault::event_record, at, named);
      return;
    case TAG_CLASS_TEXT:
      note(rsa_, fault::class_text_record, at, named);
      return;
    default:
      break;
  }
  if (tag != TAG_PADDING && !is_text_tag(tag) && !is_known_tag(tag)) {
    note(rsa_, fault::unknown_record, at, named);
    return;
  }
  // The decrypt table sizes only unknown records, which are refused above.
  static const uint8_t kNoTable[256] = {};
  if (length != record_payload_length(tag, fix_ext_count_, k_ext_count_, kNoTable))
    note(rsa_, fault::record_length, at, named);
}

void stream_rules::after_signature(uint8_t tag, uint64_t at) {
  // Padding and the end record may follow the signature; any other tag is noted for both verdicts.
  if (tag == TAG_PADDING || tag == TAG_END) return;
  note(rsa_, fault::after_signature, at, tag);
  note(crc_, fault::after_signature, at, tag);
}

void stream_rules::no_end_record(uint64_t at) {
  note(rsa_, fault::no_end_record, at, 0);
  note(crc_, fault::no_end_record, at, 0);
}
