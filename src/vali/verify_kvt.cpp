#include "vali/verify_kvt.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "format/crc8.h"
#include "format/igc_tables.h"
#include "format/record_walk.h"
#include "os/file_map.h"
#include "os/file_offset.h"
#include "vali/decode.h"
#include "vali/md5.h"
#include "vali/record_reader.h"
#include "vali/rsa.h"
#include "vali/stream_rules.h"

namespace {

using kvt_check::digest_mode;
using kvt_check::record_reader;

// Copies a text field of the file (width src_width, maybe without terminator) into a
// flight_info field of width dst_width, cut to dst_width - 1 characters.
void copy_text(char* dst, size_t dst_width, const uint8_t* src, size_t src_width) {
  size_t n = 0;
  while (n < src_width && n + 1 < dst_width && src[n]) ++n;
  std::memcpy(dst, src, n);
  std::memset(dst + n, 0, dst_width - n);
}

void host16(uint8_t* p) {
  const uint16_t v = be16(p);
  std::memcpy(p, &v, 2);
}

void host32(uint8_t* p) {
  const uint32_t v = be32(p);
  std::memcpy(p, &v, 4);
}

// The task image keeps the tag at byte 0; its multi-byte fields go to host order.
void task_to_host(uint8_t* image) {
  uint8_t* p = image + 1;
  host32(p);                                            // declaration time
  host16(p + 10);                                       // task number
  for (int i = 0; i < 24; ++i) host32(p + 25 + 4 * i);  // longitudes, then latitudes
}

// The CRC signature text of the registers: "A" + high nibble, "E" + low nibble, per register.
void crc_letters(const uint8_t* reg, uint8_t* text) {
  for (int i = 0; i < 11; ++i) {
    text[2 * i] = static_cast<uint8_t>('A' + (reg[i] >> 4));
    text[2 * i + 1] = static_cast<uint8_t>('E' + (reg[i] & 0x0F));
  }
}

// After the signature record a recorder writes only the end record, with padding bytes
// perhaps before it. Anything else there (a fix, another signature, the end of the file) is
// not covered by the signature, yet the converter would write it as part of the flight.
// Reads from the record after the signature up to the end record, and hands the rules what
// it finds. True when the reader stands at the end record.
bool check_after_signature(record_reader& in, stream_rules& rules) {
  for (;;) {
    if (!in.ensure(1)) {
      rules.no_end_record(in.position());
      return false;
    }
    const uint8_t tag = *in.here();
    if (tag == TAG_END) return true;
    if (tag != TAG_PADDING) {
      rules.after_signature(tag, in.position());
      return false;
    }
    in.skip(1);
  }
}

// True when the decrypt table may give a record of this tag this payload length: the table's
// entry of a record kind of fixed length (padding, text, every known record but the two
// extension records, whose lengths the masks set) is 0 or that length; a record kind the
// format does not define may have any length, as a newer recorder gives it.
bool table_entry_allowed(uint8_t tag, uint8_t entry) {
  if (entry == 0 || tag == TAG_FIX_EXT || tag == TAG_K_DATA) return true;
  if (tag != TAG_PADDING && !is_text_tag(tag) && !is_known_tag(tag)) return true;
  static const uint8_t kNoTable[256] = {};
  return tag != TAG_PADDING && entry == record_payload_length(tag, 0, 0, kNoTable);
}

// The file from its end record (where the reader stands) to its last byte: the end record
// whole, then zero bytes only, then the decrypt table as the file's last 256 bytes, which
// read_init loaded into decrypt. Another byte anywhere there is read by no rule of the walk,
// yet a reader that takes the file for text, or a later tool, may read it. Returns the first
// fault (rule none for a file that ends as a recorder writes it). A file found cut shorter
// under the reader ends early: the caller asks in.cut().
verdict_reason check_file_end(record_reader& in) {
  const uint64_t end_at = in.position();
  if (!in.ensure(1u + LEN_END)) return verdict_reason{fault::cut_record, end_at, TAG_END};
  in.skip(1u + LEN_END);
  const uint64_t after_end = in.position();
  uint64_t nonzero_at = UINT64_MAX;
  uint8_t nonzero = 0;
  while (in.ensure(1)) {
    const size_t n = in.available();
    const uint8_t* const p = in.here();
    for (size_t i = 0; nonzero_at == UINT64_MAX && i < n; ++i) {
      if (p[i] != 0) {
        nonzero_at = in.position() + i;
        nonzero = p[i];
      }
    }
    in.skip(n);
  }
  const uint64_t size = in.position();
  if (size - after_end < sizeof decrypt)
    return verdict_reason{fault::no_decrypt_table, after_end, 0};
  const uint64_t table_at = size - sizeof decrypt;
  if (nonzero_at < table_at) return verdict_reason{fault::after_end_record, nonzero_at, nonzero};
  for (int t = 0; t < 256; ++t) {
    const uint8_t tag = static_cast<uint8_t>(t);
    if (!table_entry_allowed(tag, decrypt[t]))
      return verdict_reason{fault::decrypt_table, table_at + tag, tag};
  }
  return verdict_reason{};
}

// What the rules of a signature type found, else the fault of the file's end: the first rule
// the file broke, in file order.
const verdict_reason& first_fault(const verdict_reason& rules, const verdict_reason& end) {
  return rules.rule != fault::none ? rules : end;
}

// The register folds of one walk. A walk over a file whose signature is taken to be RSA
// (kFold false) leaves them out: only a CRC signature reads the registers.
template <bool kFold>
void calc(uint8_t* reg, const uint8_t* data, uint16_t count) {
  if constexpr (kFold) crc_calc(reg, data, count);
}
template <bool kFold>
void fold32(uint8_t* reg, uint32_t v) {
  if constexpr (kFold) crc_fold32(reg, v);
}
template <bool kFold>
void fold16(uint8_t* reg, uint16_t v) {
  if constexpr (kFold) crc_fold16(reg, v);
}

// The tight loop takes only records that every stream may hold, so the rules need not see them.
static_assert(stream_rules::always_allowed(TAG_FIX_VALID) &&
              stream_rules::always_allowed(TAG_FIX_INVALID) &&
              stream_rules::always_allowed(TAG_FIX_EXT) &&
              stream_rules::always_allowed(TAG_K_DATA) &&
              stream_rules::always_allowed(TAG_PADDING));

// Bytes the tight loop of walk_and_check keeps behind the record it starts: more than any
// record it takes (a fix with its extension record, a K data record) can span.
constexpr size_t kFastMargin = 256;

// The tight loop of walk_and_check: takes fixes, their extensions, K data and padding from q
// on while they start before stop, folds them into reg (kFold), and returns where it stopped.
// *last_fix receives the last fix record taken (it is left alone when there was none); fix_time
// is the time of the fix before q, which K data records count from. A function of its own, so
// that the registers it folds into get the machine's registers to themselves. kExt, when not
// 0, is the fix extension record's payload length ext, fixed at compile time: two extensions
// (four bytes) are the common case.
template <bool kFold, uint16_t kExt>
[[gnu::noinline]] const uint8_t* take_run(const uint8_t* q, const uint8_t* const stop, uint8_t* reg,
                                          const origin_state& origin, uint32_t fix_time,
                                          uint16_t ext, const uint16_t klen,
                                          const uint8_t** last_fix) {
  if constexpr (kExt != 0) ext = kExt;
  const uint32_t o_time = static_cast<uint32_t>(origin.time);
  const uint32_t o_lat = static_cast<uint32_t>(origin.latitude);
  const uint32_t o_lon = static_cast<uint32_t>(origin.longitude);
  // Registers held as words: no narrowing between the folds.
  unsigned r1 = reg[1], r2 = reg[2], r3 = reg[3], r4 = reg[4], r5 = reg[5], r9 = reg[9],
           r10 = reg[10];
  const uint8_t* fix_at = nullptr;
  while (q < stop) {
    const uint8_t tag = *q;
    if (tag == TAG_FIX_VALID || tag == TAG_FIX_INVALID) {
      fix_at = q;
      if constexpr (kFold) {
        const uint8_t* const x = q + 1;
        fix_time = o_time + be16(x);
        const uint32_t lat = o_lat + static_cast<uint32_t>(static_cast<int16_t>(be16(x + 2)));
        const uint32_t lon = o_lon + static_cast<uint32_t>(static_cast<int16_t>(be16(x + 4)));
        r1 = crc_word32(r1, lat);
        r2 = crc_word32(r2, lon);
        r3 = crc_word32(r3, fix_time);
        r4 = crc_step2(r4, x + 8);
        r5 = crc_step2(r5, x + 6);
        r10 = crc_step(r10, tag == TAG_FIX_VALID ? 'A' : 'V');
      }
      q += 1 + LEN_FIX;
      if (*q == TAG_FIX_EXT) {
        if constexpr (kFold) r9 = ext == 4 ? crc_step4(r9, q + 1) : crc_block(r9, q + 1, ext);
        q += 1u + ext;
      }
    } else if (tag == TAG_PADDING) {
      ++q;
    } else if (tag == TAG_FIX_EXT) {
      if constexpr (kFold) r9 = crc_block(r9, q + 1, ext);
      q += 1u + ext;
    } else if (tag == TAG_K_DATA) {
      if constexpr (kFold) {
        r3 = crc_word32(r3, fix_time + static_cast<uint32_t>(static_cast<int8_t>(q[1])));
        r9 = crc_block(r9, q + 2, static_cast<uint16_t>(klen - 1));
      }
      q += 1u + klen;
    } else {
      break;
    }
  }
  if constexpr (kFold) {
    reg[1] = static_cast<uint8_t>(r1), reg[2] = static_cast<uint8_t>(r2);
    reg[3] = static_cast<uint8_t>(r3), reg[4] = static_cast<uint8_t>(r4);
    reg[5] = static_cast<uint8_t>(r5), reg[9] = static_cast<uint8_t>(r9);
    reg[10] = static_cast<uint8_t>(r10);
  }
  if (fix_at) *last_fix = fix_at;
  return q;
}

// The verdict of a file that ends inside the record with this tag at `at` (or that was found
// cut shorter under the reader there): no signature, and the reason says where.
Verdict cut_short(uint64_t at, uint8_t tag, verdict_reason* why) {
  if (why) *why = verdict_reason{fault::cut_record, at, tag};
  return Verdict::no_signature;
}

// What a walk without folds returns at a CRC signature record: the file is walked again with
// them. Never a verdict.
constexpr Verdict kWalkWithFolds = static_cast<Verdict>(0xFF);
// What a walk that only dumps returns at an RSA signature record: the file is walked again with
// the digest. Never a verdict.
constexpr Verdict kWalkWithDigest = static_cast<Verdict>(0xFE);

// True when the last signature record of f sits where a recorder puts an RSA signature
// record: right before the end record and the decrypt table, with no padding between them.
// f's position is kept.
bool rsa_signature_at_end(FILE* f) {
  const int64_t here = file_tell(f);
  if (here < 0) return false;
  uint8_t tag = 0;
  const bool rsa = file_seek(f, -(256 + 1 + LEN_END + 1 + LEN_RSA_SIGNATURE), SEEK_END) &&
                   std::fread(&tag, 1, 1, f) == 1 && tag == TAG_RSA_SIGNATURE;
  std::clearerr(f);
  file_seek(f, here, SEEK_SET);
  return rsa;
}

// What a check needs from the end of the file, read at once from a file that can be mapped.
struct file_end {
  uint8_t table[256];  // the decrypt table, as read_init loads it
  bool rsa_at_end;     // as rsa_signature_at_end tells it
};

// Fills *end from the last bytes of the mapped file with one read; false when the read fails.
bool read_file_end(const file_map& map, file_end* end) {
  constexpr uint64_t kRsaTail = 256 + 1 + LEN_END + 1 + LEN_RSA_SIGNATURE;
  uint8_t tail[kRsaTail];
  const uint64_t size = map.file_size();
  const size_t n = static_cast<size_t>(size < kRsaTail ? size : kRsaTail);
  if (!map.read(size - n, tail, n)) return false;
  end->rsa_at_end = n == kRsaTail && tail[0] == TAG_RSA_SIGNATURE;
  if (n >= sizeof end->table)
    std::memcpy(end->table, tail + n - sizeof end->table, sizeof end->table);
  else
    std::memset(end->table, 0, sizeof end->table);
  return true;
}

// One walk of the check; kFold false leaves the register folds out (see decode_verify_kvt).
// map (or null) is the file's map for the reader, end (or null) the file's end read before.
template <bool kFold>
Verdict walk_and_check(FILE* f, flight_info* info, progress cb, digest_mode mode, file_map* map,
                       const file_end* end, verdict_reason* why) {
  uint8_t preset[11];
  crc_init(preset, 11);
  // The working registers; take_run holds those it folds in machine registers for its run.
  uint8_t reg[11];
  std::memcpy(reg, preset, sizeof reg);
  if (end) {
    read_init(f, info, FILE_TYPE_NONE);  // clears info; the decrypt table is the one read before
    std::memcpy(decrypt, end->table, sizeof decrypt);
  } else {
    read_init(f, info, FILE_TYPE_BINARY);
  }
  origin_state origin{};
  fix = fix_state{};
  bool event = false;
  uint8_t event_text[LEN_EVENT] = {};
  int unknown_budget = 15;
  // What the stream may hold: the rules see every record but those of the tight loop.
  stream_rules rules;
  MD5Init();

  // Payload length and kind per tag for this file, from the reader toolkit; the two extension
  // record lengths follow the mask records.
  uint16_t length[256];
  bool unknown[256];
  for (int t = 0; t < 256; ++t) {
    const uint8_t tag = static_cast<uint8_t>(t);
    length[t] = record_payload_length(tag, 0, 0, decrypt);
    unknown[t] = !is_text_tag(tag) && tag != TAG_PADDING && !is_known_tag(tag);
  }
  length[TAG_FIX_EXT] = record_payload_length(TAG_FIX_EXT, info->fix_ext_count, 0, decrypt);
  length[TAG_K_DATA] = record_payload_length(TAG_K_DATA, 0, info->k_ext_count, decrypt);

  record_reader in(f, mode, map);
  // A text record's copy, with room for the terminator decode_header writes behind it.
  char text[64 + 1];
  for (;;) {
    // Fixes, their extensions, K data and padding, nearly every record of a file, are taken
    // by a tight loop while a whole record is sure to be in the window: their bytes are
    // digested as one piece, the registers they feed stay in locals, and the fix state is
    // rebuilt from the last fix only (a piece at a time when the run digests as it goes).
    // The loop leaves a pending event, the progress callback and every other record to the
    // general step below, which then takes the next record.
    if (!cb && !event) {
      if (in.available() < 2 * kFastMargin) in.ensure(4 * kFastMargin);
      const size_t avail = in.available();
      if (avail > kFastMargin) {
        const uint8_t* const start = in.here();
        const uint8_t* const stop = start + std::min(avail - kFastMargin, in.piece());
        const uint32_t o_time = static_cast<uint32_t>(origin.time);
        const uint32_t o_lat = static_cast<uint32_t>(origin.latitude);
        const uint32_t o_lon = static_cast<uint32_t>(origin.longitude);
        const uint8_t* last_fix = nullptr;
        const uint16_t ext = length[TAG_FIX_EXT];
        const auto run = ext == 4 ? take_run<kFold, 4> : take_run<kFold, 0>;
        const uint8_t* const q = run(start, stop, reg, origin, static_cast<uint32_t>(fix.time), ext,
                                     length[TAG_K_DATA], &last_fix);
        if (last_fix) {
          const uint8_t* const x = last_fix + 1;
          fix.time = static_cast<int32_t>(o_time + be16(x));
          fix.latitude = static_cast<int32_t>(
              o_lat + static_cast<uint32_t>(static_cast<int16_t>(be16(x + 2))));
          fix.longitude = static_cast<int32_t>(
              o_lon + static_cast<uint32_t>(static_cast<int16_t>(be16(x + 4))));
          fix.pressure_alt = static_cast<int16_t>(be16(x + 6));
          fix.gnss_alt = static_cast<int16_t>(be16(x + 8));
          fix.validity = *last_fix == TAG_FIX_VALID ? 'A' : 'V';
        }
        if (q != start) {
          in.digest(start, static_cast<size_t>(q - start));
          in.skip(static_cast<size_t>(q - start));
        }
      }
    }
    if (cb) cb(static_cast<uint32_t>(in.position()));
    if (!in.ensure(1)) return Verdict::no_signature;
    const uint8_t tag = *in.here();
    const uint16_t len = length[tag];
    const uint64_t at = in.position();
    if (unknown[tag]) {
      if (unknown_budget == 0) {
        if (why) *why = verdict_reason{fault::unknown_budget, at, tag};
        return Verdict::bad_file;
      }
      --unknown_budget;
    }
    // A record that the end of the file cuts short carries no signature and ends the check.
    if (!in.ensure(1u + len)) return cut_short(at, tag, why);
    const uint8_t* const rec = in.here();
    const uint8_t* const p = rec + 1;
    in.skip(1u + len);
    if (!stream_rules::always_allowed(tag) && tag != TAG_END && tag != TAG_CRC_SIGNATURE &&
        tag != TAG_RSA_SIGNATURE)
      rules.record(tag, p, len, at, tag);

    if (tag == TAG_PADDING || is_text_tag(tag)) {
      in.digest(rec, 1u + len);
      if (tag != TAG_PADDING) {
        std::memcpy(text, p, len);
        decode_header(text, info, tag);
      }
      continue;
    }
    switch (tag) {
      case TAG_START:
        in.digest(rec, 1 + LEN_START);
        info->flight_number = p[8];
        break;
      case TAG_DATE: {
        in.digest(rec, 1 + LEN_DATE);
        calc<kFold>(&reg[10], p, LEN_DATE);
        const uint16_t year = be16(p + 2);
        info->date_image[0] = TAG_DATE;
        info->date_image[1] = p[0];
        info->date_image[2] = p[1];
        std::memcpy(info->date_image + 3, &year, 2);
        break;
      }
      case TAG_IDENTITY: {
        in.digest(rec, 1 + LEN_IDENTITY);
        calc<kFold>(&reg[6], p, 8);
        std::memcpy(info->manufacturer, p, 3);
        info->manufacturer[3] = '\0';
        unsigned serial = 0;
        for (int i = 3; i < LEN_IDENTITY && p[i] >= '0' && p[i] <= '9'; ++i)
          serial = serial * 10 + (p[i] - '0');
        info->serial = static_cast<uint16_t>(serial);
        break;
      }
      case TAG_VERSION:
        in.digest(rec, 1 + LEN_VERSION);
        calc<kFold>(&reg[6], p, LEN_VERSION);
        break;
      case TAG_FIX_MASK:
      case TAG_K_MASK: {
        in.digest(rec, 1 + LEN_MASK);
        calc<kFold>(&reg[9], p + 2, 2);
        const uint16_t count = count_extensions(be16(p + 2));
        if (tag == TAG_FIX_MASK) {
          info->fix_ext_count = count;
          length[TAG_FIX_EXT] = record_payload_length(TAG_FIX_EXT, count, 0, decrypt);
        } else {
          info->k_ext_count = count;
          length[TAG_K_DATA] = record_payload_length(TAG_K_DATA, 0, count, decrypt);
        }
        break;
      }
      case TAG_FIX_EXT:
        in.digest(rec, 1u + len);
        calc<kFold>(&reg[9], p, len);
        break;
      case TAG_K_DATA:
        in.digest(rec, 1u + len);
        fold32<kFold>(&reg[3], static_cast<uint32_t>(fix.time) +
                                   static_cast<uint32_t>(static_cast<int8_t>(p[0])));
        calc<kFold>(&reg[9], p + 1, static_cast<uint16_t>(len - 1));
        break;
      case TAG_TASK:
        in.digest(rec, 1 + LEN_TASK);
        calc<kFold>(&reg[8], p, LEN_TASK);
        std::memcpy(info->task_image, rec, 1 + LEN_TASK);
        task_to_host(info->task_image);
        break;
      case TAG_ORIGIN:
        in.digest(rec, 1 + LEN_ORIGIN);
        origin.time = static_cast<int32_t>(be32(p));
        origin.latitude = static_cast<int32_t>(be32(p + 4));
        origin.longitude = static_cast<int32_t>(be32(p + 8));
        break;
      case TAG_FIX_VALID:
      case TAG_FIX_INVALID: {
        // Unsigned sums: the format adds the offsets without overflow checks.
        fix.time = static_cast<int32_t>(static_cast<uint32_t>(origin.time) + be16(p));
        fix.latitude =
            static_cast<int32_t>(static_cast<uint32_t>(origin.latitude) +
                                 static_cast<uint32_t>(static_cast<int16_t>(be16(p + 2))));
        fix.longitude =
            static_cast<int32_t>(static_cast<uint32_t>(origin.longitude) +
                                 static_cast<uint32_t>(static_cast<int16_t>(be16(p + 4))));
        fix.pressure_alt = static_cast<int16_t>(be16(p + 6));
        fix.gnss_alt = static_cast<int16_t>(be16(p + 8));
        fix.validity = tag == TAG_FIX_VALID ? 'A' : 'V';
        fold32<kFold>(&reg[1], static_cast<uint32_t>(fix.latitude));
        fold32<kFold>(&reg[2], static_cast<uint32_t>(fix.longitude));
        fold32<kFold>(&reg[3], static_cast<uint32_t>(fix.time));
        if (event) {
          fold32<kFold>(&reg[0], static_cast<uint32_t>(fix.time));
          calc<kFold>(&reg[0], event_text, 3);
          event = false;
        }
        fold16<kFold>(&reg[4], be16(p + 8));
        fold16<kFold>(&reg[5], be16(p + 6));
        if constexpr (kFold) reg[10] = crc_step(reg[10], static_cast<uint8_t>(fix.validity));
        // The fix extension record that follows nearly every fix is taken here at once, as
        // the next turn of the loop would take it (unless the progress callback must see it).
        // The two records lie one behind the other and are digested as one piece.
        size_t digested = 1 + LEN_FIX;
        const uint16_t ext = length[TAG_FIX_EXT];
        if (!cb && ext && in.available() >= 1u + ext && *in.here() == TAG_FIX_EXT) {
          const uint8_t* const x = in.here();
          in.skip(1u + ext);
          digested += 1u + ext;
          calc<kFold>(&reg[9], x + 1, ext);
        }
        in.digest(rec, digested);
        break;
      }
      case TAG_CLASS_TEXT: {
        // Up to the terminator; a field without one counts with all its 9 bytes.
        uint16_t n = 0;
        while (n < LEN_CLASS_TEXT && p[n]) ++n;
        calc<kFold>(&reg[9], p, n);
        break;
      }
      case TAG_HEADER: {
        uint8_t h[LEN_HEADER];
        std::memcpy(h, p, LEN_HEADER);
        std::memset(h + 46, 0, 10);
        calc<kFold>(&reg[7], h, LEN_HEADER);
        copy_text(info->pilot, sizeof info->pilot, p + HDR_PILOT, 19);
        copy_text(info->glider_type, sizeof info->glider_type, p + HDR_GLIDER_TYPE, 12);
        copy_text(info->glider_id, sizeof info->glider_id, p + HDR_GLIDER_ID, 8);
        copy_text(info->competition_id, sizeof info->competition_id, p + HDR_COMPETITION_ID, 4);
        copy_text(info->gps_receiver, sizeof info->gps_receiver, p + HDR_GPS_RECEIVER, 60);
        info->class_index = p[HDR_CLASS_INDEX];
        // Indices above 7 name no class; the class text is then empty.
        const char* name = info->class_index <= 7 ? competition_class[info->class_index] : "";
        copy_text(info->class_text, sizeof info->class_text, reinterpret_cast<const uint8_t*>(name),
                  std::strlen(name));
        break;
      }
      case TAG_EVENT:
        std::memcpy(event_text, p, LEN_EVENT);
        event = true;
        break;
      case TAG_END:
        return Verdict::no_signature;
      case TAG_CRC_SIGNATURE: {
        if constexpr (!kFold) return kWalkWithFolds;
        uint8_t expected[LEN_CRC_SIGNATURE];
        std::memcpy(preset, reg, sizeof reg);
        crc_letters(preset, expected);
        const bool match = std::memcmp(p, expected, LEN_CRC_SIGNATURE) == 0;
        // A signature record that reached past a cut of the file is cut short by its end.
        if (in.cut()) return cut_short(at, tag, why);
        // Records after the signature, and bytes after the end record other than the padding
        // before the decrypt table, are refused with the CRC failure verdict.
        const verdict_reason tail =
            check_after_signature(in, rules) ? check_file_end(in) : verdict_reason{};
        if (in.cut()) return cut_short(at, tag, why);
        if (!match) return Verdict::crc_bad;
        const verdict_reason& first = first_fault(rules.crc(), tail);
        if (first.rule == fault::none) return Verdict::crc_ok;
        if (why) *why = first;
        return Verdict::crc_bad;
      }
      case TAG_RSA_SIGNATURE: {
        if (mode == digest_mode::dump_only || mode == digest_mode::none) return kWalkWithDigest;
        // The record is taken whole before anything is decided on it: a signature record that
        // reached past a cut of the file is cut short by its end.
        uint8_t record[LEN_RSA_SIGNATURE];
        std::memcpy(record, p, sizeof record);
        in.flush_digest();
        if (in.cut()) return cut_short(at, tag, why);
        const uint8_t n = record[0];
        const uint8_t type = record[1];
        const uint8_t* area = record + 2;
        // A count beyond the 64-byte area is a malformed signature (rsa_failed once the key
        // is found); it is never read past the record.
        Verdict result = Verdict::unknown_signature;
        if (type == 15) {
          info->signature_bits = static_cast<uint16_t>(8 * n);
          result = verify_signature(area, n <= 64 ? n : -1, -1);
        } else if (type == 14) {
          const int16_t key = static_cast<int16_t>(be16(area));
          info->signature_bits = static_cast<uint16_t>(n >= 2 ? 8 * n - 16 : 0);
          result = verify_signature(area + 2, n >= 2 && n <= 64 ? n - 2 : -1, key);
        }
        // A good signature over a file that also holds records it does not cover (before it
        // or after it) gets the verdict of a digest that differs: "type: RSA, integrity BAD!".
        // The signature is checked first, so the dump holds the digested stream as always.
        if (result == Verdict::rsa_ok) {
          const verdict_reason tail =
              check_after_signature(in, rules) ? check_file_end(in) : verdict_reason{};
          if (in.cut()) return cut_short(at, tag, why);
          const verdict_reason& first = first_fault(rules.rsa(), tail);
          if (first.rule != fault::none) {
            result = Verdict::rsa_digest;
            if (why) *why = first;
          }
        }
        return result;
      }
      default:  // unknown record: stepped over, already counted against the budget
        break;
    }
  }
}

}  // namespace

bool reaches_signature_record(FILE* f) {
  file_map mapped_file;
  file_map* const map = mapped_file.attach(f) ? &mapped_file : nullptr;
  file_end end_bytes{};
  const file_end* const end = map && read_file_end(*map, &end_bytes) ? &end_bytes : nullptr;
  flight_info info{};
  const Verdict v = walk_and_check<false>(f, &info, nullptr, digest_mode::none, map, end, nullptr);
  return v == kWalkWithFolds || v == kWalkWithDigest;
}

Verdict decode_verify_kvt(FILE* f, flight_info* info, progress cb, verdict_reason* why) {
  file_map mapped_file;
  return decode_verify_kvt(f, info, cb, mapped_file.attach(f) ? &mapped_file : nullptr, why);
}

Verdict decode_verify_kvt(FILE* f, flight_info* info, progress cb, file_map* map,
                          verdict_reason* why) {
  if (why) *why = verdict_reason{};
  // Nearly all the work of a check besides the digest is folding the eleven registers, which
  // only a CRC signature needs, and nearly all the work of a CRC check is the folds. A file
  // that ends like an RSA-signed one is walked without the folds first (digested as it goes);
  // any other file is walked with the folds and no digest (only dumped). A walk that meets the
  // other kind of signature than it was set up for stops there, and the file is walked again
  // from the start the way that signature needs, so every verdict, every flight_info field and
  // the dump file are those of one walk with folds and digest. With a progress callback the
  // file is walked once, with folds and digest.
  // What the check needs from the end of a mapped file is read from the map at once.
  const int64_t start = file_tell(f);
  file_end end_bytes{};
  const file_end* const end = map && read_file_end(*map, &end_bytes) ? &end_bytes : nullptr;
  const auto rewind = [&] {
    std::clearerr(f);
    return file_seek(f, start, SEEK_SET);
  };
  if (!cb && start >= 0) {
    const bool rsa = end ? end->rsa_at_end : rsa_signature_at_end(f);
    Verdict verdict =
        rsa ? walk_and_check<false>(f, info, cb, digest_mode::now, map, end, why)
            : walk_and_check<true>(f, info, cb, digest_mode::dump_only, map, end, why);
    if (verdict == kWalkWithFolds) {
      if (!rewind()) return Verdict::no_signature;
      verdict = walk_and_check<true>(f, info, cb, digest_mode::dump_only, map, end, why);
    }
    if (verdict != kWalkWithDigest) return verdict;
    if (!rewind()) return Verdict::no_signature;
  }
  return walk_and_check<true>(f, info, cb, digest_mode::hold, map, end, why);
}
