#include "vali/verify_kvt.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "format/crc8.h"
#include "format/crc_registers.h"
#include "format/igc_tables.h"
#include "format/record_walk.h"
#include "format/task_record.h"
#include "os/file_map.h"
#include "os/file_offset.h"
#include "vali/detail/decode.h"
#include "vali/detail/record_reader.h"
#include "vali/detail/stream_rules.h"
#include "vali/md5.h"
#include "vali/rsa.h"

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
// whole, then zero bytes only, then the decrypt table as the file's last 256 bytes, which the
// walk read into table. Another byte anywhere there is read by no rule of the walk,
// yet a reader that takes the file for text, or a later tool, may read it. Returns the first
// fault (rule none for a file that ends as a recorder writes it). A file found cut shorter
// under the reader ends early: the caller asks in.cut().
verdict_reason check_file_end(record_reader& in, const uint8_t (&table)[256]) {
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
  if (size - after_end < sizeof table) return verdict_reason{fault::no_decrypt_table, after_end, 0};
  const uint64_t table_at = size - sizeof table;
  if (nonzero_at < table_at) return verdict_reason{fault::after_end_record, nonzero_at, nonzero};
  for (int t = 0; t < 256; ++t) {
    const uint8_t tag = static_cast<uint8_t>(t);
    if (!table_entry_allowed(tag, table[t]))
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
  unsigned r1 = reg[R_LAT], r2 = reg[R_LON], r3 = reg[R_TIME], r4 = reg[R_GNSS], r5 = reg[R_PRESS],
           r9 = reg[R_EXT], r10 = reg[R_DATE];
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
    reg[R_LAT] = static_cast<uint8_t>(r1), reg[R_LON] = static_cast<uint8_t>(r2);
    reg[R_TIME] = static_cast<uint8_t>(r3), reg[R_GNSS] = static_cast<uint8_t>(r4);
    reg[R_PRESS] = static_cast<uint8_t>(r5), reg[R_EXT] = static_cast<uint8_t>(r9);
    reg[R_DATE] = static_cast<uint8_t>(r10);
  }
  if (fix_at) *last_fix = fix_at;
  return q;
}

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
  uint8_t table[256];  // the decrypt table, as load_decrypt_table loads it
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

// Why a walk over the file stopped: the check is decided (with the verdict), or the walk met
// the kind of signature record it was not set up for and the file is walked again: with the
// register folds (a walk without them met a CRC signature), or with the digest (a walk that
// only dumps met an RSA signature).
enum class walk_stop : uint8_t { go_on, decided, fold_again, digest_again };
struct walk_step {
  walk_stop stop;
  Verdict verdict;
};
constexpr walk_step kGoOn{walk_stop::go_on, Verdict::no_signature};
constexpr walk_step decided(Verdict verdict) { return {walk_stop::decided, verdict}; }

// One walk of the check over f; kFold false leaves the register folds out (see check_kvt).
// The walk reads the file's decrypt table into a table of its own (from end, the file's end
// read before, when given), fills info, and writes the reason and the fix into result.
template <bool kFold>
class kvt_walk {
 public:
  kvt_walk(FILE* f, flight_info* info, progress cb, digest_mode mode, const file_end* end,
           verify_context context, verify_result& result)
      : info_(info), cb_(cb), mode_(mode), context_(context), result_(result) {
    crc_init(preset_, R_COUNT);
    std::memcpy(reg_, preset_, sizeof reg_);
    read_init(f, info, FILE_TYPE_NONE);  // clears info
    if (end)
      std::memcpy(table_, end->table, sizeof table_);
    else
      load_decrypt_table(f, table_);
    result_.fix = fix_state{};
    context_.digest.start();
    // Payload length and kind per tag for this file, from the reader toolkit; the two
    // extension record lengths follow the mask records.
    for (int t = 0; t < 256; ++t) {
      const uint8_t tag = static_cast<uint8_t>(t);
      length_[t] = record_payload_length(tag, 0, 0, table_);
      unknown_[t] = !is_text_tag(tag) && tag != TAG_PADDING && !is_known_tag(tag);
    }
    length_[TAG_FIX_EXT] = record_payload_length(TAG_FIX_EXT, info->fix_ext_count, 0, table_);
    length_[TAG_K_DATA] = record_payload_length(TAG_K_DATA, 0, info->k_ext_count, table_);
  }

  // Walks the file through in until the walk stops.
  walk_step run(record_reader& in) {
    in_ = &in;
    for (;;) {
      if (!cb_ && !event_) take_fast_run();
      const walk_step step = take_record();
      if (step.stop != walk_stop::go_on) return step;
    }
  }

 private:
  // Fixes, their extensions, K data and padding, nearly every record of a file, are taken by
  // a tight loop while a whole record is sure to be in the window: their bytes are digested as
  // one piece, the registers they feed stay in locals, and the fix is rebuilt from the last
  // fix only (a piece at a time when the run digests as it goes). The loop leaves a pending
  // event, the progress callback and every other record to take_record.
  void take_fast_run() {
    record_reader& in = *in_;
    if (in.available() < 2 * kFastMargin) in.ensure(4 * kFastMargin);
    const size_t avail = in.available();
    if (avail <= kFastMargin) return;
    const uint8_t* const start = in.here();
    const uint8_t* const stop = start + std::min(avail - kFastMargin, in.piece());
    const uint8_t* last_fix = nullptr;
    const uint16_t ext = length_[TAG_FIX_EXT];
    const auto run = ext == 4 ? take_run<kFold, 4> : take_run<kFold, 0>;
    const uint8_t* const q = run(start, stop, reg_, origin_, static_cast<uint32_t>(fix().time), ext,
                                 length_[TAG_K_DATA], &last_fix);
    if (last_fix) fix() = decode_fix(origin_, *last_fix, last_fix + 1);
    if (q != start) {
      in.digest(start, static_cast<size_t>(q - start));
      in.skip(static_cast<size_t>(q - start));
    }
  }

  // The general step: the next record, whatever it is.
  walk_step take_record() {
    record_reader& in = *in_;
    if (cb_) cb_(static_cast<uint32_t>(in.position()));
    if (!in.ensure(1)) return decided(Verdict::no_signature);
    const uint8_t tag = *in.here();
    const uint16_t len = length_[tag];
    const uint64_t at = in.position();
    if (unknown_[tag]) {
      if (unknown_budget_ == 0) {
        result_.why = verdict_reason{fault::unknown_budget, at, tag};
        return decided(Verdict::bad_file);
      }
      --unknown_budget_;
    }
    // A record that the end of the file cuts short carries no signature and ends the check.
    if (!in.ensure(1u + len)) return cut_short(at, tag);
    const uint8_t* const rec = in.here();
    const uint8_t* const p = rec + 1;
    in.skip(1u + len);
    if (!stream_rules::always_allowed(tag) && tag != TAG_END && tag != TAG_CRC_SIGNATURE &&
        tag != TAG_RSA_SIGNATURE)
      rules_.record(tag, p, len, at, tag);

    if (tag == TAG_PADDING || is_text_tag(tag)) {
      in.digest(rec, 1u + len);
      if (tag != TAG_PADDING) {
        std::memcpy(text_, p, len);
        decode_header(text_, info_, tag);
      }
      return kGoOn;
    }
    switch (tag) {
      case TAG_FIX_VALID:
      case TAG_FIX_INVALID:
        take_fix(tag, rec);
        return kGoOn;
      case TAG_CLASS_TEXT: {
        // Up to the terminator; a field without one counts with all its 9 bytes.
        uint16_t n = 0;
        while (n < LEN_CLASS_TEXT && p[n]) ++n;
        calc<kFold>(&reg_[R_EXT], p, n);
        return kGoOn;
      }
      case TAG_HEADER:
        take_header(p);
        return kGoOn;
      case TAG_EVENT:
        std::memcpy(event_text_, p, LEN_EVENT);
        event_ = true;
        return kGoOn;
      case TAG_END:
        return decided(Verdict::no_signature);
      case TAG_CRC_SIGNATURE:
        return take_crc_signature(p, at);
      case TAG_RSA_SIGNATURE:
        return take_rsa_signature(p, at);
      default:
        take_flight_record(tag, rec, len);
        return kGoOn;
    }
  }

  // The records that describe the flight and its fixes' layout, digested whole; an unknown
  // record is stepped over (it was counted against the budget).
  void take_flight_record(uint8_t tag, const uint8_t* rec, uint16_t len) {
    const uint8_t* const p = rec + 1;
    switch (tag) {
      case TAG_START:
        in_->digest(rec, 1 + LEN_START);
        info_->flight_number = p[8];
        break;
      case TAG_DATE: {
        in_->digest(rec, 1 + LEN_DATE);
        calc<kFold>(&reg_[R_DATE], p, LEN_DATE);
        const uint16_t year = be16(p + 2);
        info_->date_image[0] = TAG_DATE;
        info_->date_image[1] = p[0];
        info_->date_image[2] = p[1];
        std::memcpy(info_->date_image + 3, &year, 2);
        break;
      }
      case TAG_IDENTITY: {
        in_->digest(rec, 1 + LEN_IDENTITY);
        calc<kFold>(&reg_[R_IDENT], p, 8);
        std::memcpy(info_->manufacturer, p, 3);
        info_->manufacturer[3] = '\0';
        unsigned serial = 0;
        for (int i = 3; i < LEN_IDENTITY && p[i] >= '0' && p[i] <= '9'; ++i)
          serial = serial * 10 + (p[i] - '0');
        info_->serial = static_cast<uint16_t>(serial);
        break;
      }
      case TAG_VERSION:
        in_->digest(rec, 1 + LEN_VERSION);
        calc<kFold>(&reg_[R_IDENT], p, LEN_VERSION);
        break;
      case TAG_FIX_MASK:
      case TAG_K_MASK:
        take_mask(tag, rec);
        break;
      case TAG_FIX_EXT:
        in_->digest(rec, 1u + len);
        calc<kFold>(&reg_[R_EXT], p, len);
        break;
      case TAG_K_DATA:
        in_->digest(rec, 1u + len);
        fold32<kFold>(&reg_[R_TIME], static_cast<uint32_t>(fix().time) +
                                         static_cast<uint32_t>(static_cast<int8_t>(p[0])));
        calc<kFold>(&reg_[R_EXT], p + 1, static_cast<uint16_t>(len - 1));
        break;
      case TAG_TASK:
        in_->digest(rec, 1 + LEN_TASK);
        calc<kFold>(&reg_[R_TASK], p, LEN_TASK);
        std::memcpy(info_->task_image, rec, 1 + LEN_TASK);
        task_to_host(info_->task_image);
        break;
      case TAG_ORIGIN:
        in_->digest(rec, 1 + LEN_ORIGIN);
        origin_.time = static_cast<int32_t>(be32(p));
        origin_.latitude = static_cast<int32_t>(be32(p + 4));
        origin_.longitude = static_cast<int32_t>(be32(p + 8));
        break;
      default:  // unknown record: stepped over, already counted against the budget
        break;
    }
  }

  // A mask record: its extensions set the length of the fix extension or K data records.
  void take_mask(uint8_t tag, const uint8_t* rec) {
    const uint8_t* const p = rec + 1;
    in_->digest(rec, 1 + LEN_MASK);
    calc<kFold>(&reg_[R_EXT], p + 2, 2);
    const uint16_t count = count_extensions(be16(p + 2));
    if (tag == TAG_FIX_MASK) {
      info_->fix_ext_count = count;
      length_[TAG_FIX_EXT] = record_payload_length(TAG_FIX_EXT, count, 0, table_);
    } else {
      info_->k_ext_count = count;
      length_[TAG_K_DATA] = record_payload_length(TAG_K_DATA, 0, count, table_);
    }
  }

  // A fix record outside the tight loop, with a pending event's folds.
  void take_fix(uint8_t tag, const uint8_t* rec) {
    record_reader& in = *in_;
    const uint8_t* const p = rec + 1;
    fix_state& f = fix();
    f = decode_fix(origin_, tag, p);
    fold32<kFold>(&reg_[R_LAT], static_cast<uint32_t>(f.latitude));
    fold32<kFold>(&reg_[R_LON], static_cast<uint32_t>(f.longitude));
    fold32<kFold>(&reg_[R_TIME], static_cast<uint32_t>(f.time));
    if (event_) {
      fold32<kFold>(&reg_[R_EVENT], static_cast<uint32_t>(f.time));
      calc<kFold>(&reg_[R_EVENT], event_text_, 3);
      event_ = false;
    }
    fold16<kFold>(&reg_[R_GNSS], be16(p + 8));
    fold16<kFold>(&reg_[R_PRESS], be16(p + 6));
    if constexpr (kFold) reg_[R_DATE] = crc_step(reg_[R_DATE], static_cast<uint8_t>(f.validity));
    // The fix extension record that follows nearly every fix is taken here at once, as the
    // next turn of the loop would take it (unless the progress callback must see it). The two
    // records lie one behind the other and are digested as one piece.
    size_t digested = 1 + LEN_FIX;
    const uint16_t ext = length_[TAG_FIX_EXT];
    if (!cb_ && ext && in.available() >= 1u + ext && *in.here() == TAG_FIX_EXT) {
      const uint8_t* const x = in.here();
      in.skip(1u + ext);
      digested += 1u + ext;
      calc<kFold>(&reg_[R_EXT], x + 1, ext);
    }
    in.digest(rec, digested);
  }

  // The header record: its register fold covers it with the 10 bytes behind the class index
  // blanked, and its texts fill info.
  void take_header(const uint8_t* p) {
    uint8_t h[LEN_HEADER];
    std::memcpy(h, p, LEN_HEADER);
    std::memset(h + HDR_CRC_BLANK, 0, HDR_CRC_BLANK_LENGTH);
    calc<kFold>(&reg_[R_HEADER], h, LEN_HEADER);
    copy_text(info_->pilot, sizeof info_->pilot, p + HDR_PILOT, 19);
    copy_text(info_->glider_type, sizeof info_->glider_type, p + HDR_GLIDER_TYPE, 12);
    copy_text(info_->glider_id, sizeof info_->glider_id, p + HDR_GLIDER_ID, 8);
    copy_text(info_->competition_id, sizeof info_->competition_id, p + HDR_COMPETITION_ID, 4);
    copy_text(info_->gps_receiver, sizeof info_->gps_receiver, p + HDR_GPS_RECEIVER, 60);
    info_->class_index = p[HDR_CLASS_INDEX];
    // Indices above 7 name no class; the class text is then empty.
    const char* name = info_->class_index <= 7 ? competition_class[info_->class_index] : "";
    copy_text(info_->class_text, sizeof info_->class_text, reinterpret_cast<const uint8_t*>(name),
              std::strlen(name));
  }

  walk_step take_crc_signature(const uint8_t* p, uint64_t at) {
    if constexpr (!kFold) return {walk_stop::fold_again, Verdict::no_signature};
    record_reader& in = *in_;
    static_assert(LEN_CRC_SIGNATURE == CRC_LETTER_COUNT);
    uint8_t expected[CRC_LETTER_COUNT];
    std::memcpy(preset_, reg_, sizeof reg_);
    crc_register_letters(preset_, expected);
    const bool match = std::memcmp(p, expected, LEN_CRC_SIGNATURE) == 0;
    // A signature record that reached past a cut of the file is cut short by its end.
    if (in.cut()) return cut_short(at, TAG_CRC_SIGNATURE);
    // Records after the signature, and bytes after the end record other than the padding
    // before the decrypt table, are refused with the CRC failure verdict.
    const verdict_reason tail =
        check_after_signature(in, rules_) ? check_file_end(in, table_) : verdict_reason{};
    if (in.cut()) return cut_short(at, TAG_CRC_SIGNATURE);
    if (!match) return decided(Verdict::crc_bad);
    const verdict_reason& first = first_fault(rules_.crc(), tail);
    if (first.rule == fault::none) return decided(Verdict::crc_ok);
    result_.why = first;
    return decided(Verdict::crc_bad);
  }

  walk_step take_rsa_signature(const uint8_t* p, uint64_t at) {
    if (mode_ == digest_mode::dump_only || mode_ == digest_mode::none)
      return {walk_stop::digest_again, Verdict::no_signature};
    record_reader& in = *in_;
    // The record is taken whole before anything is decided on it: a signature record that
    // reached past a cut of the file is cut short by its end.
    uint8_t record[LEN_RSA_SIGNATURE];
    std::memcpy(record, p, sizeof record);
    in.flush_digest();
    if (in.cut()) return cut_short(at, TAG_RSA_SIGNATURE);
    const uint8_t n = record[0];
    const uint8_t type = record[1];
    const uint8_t* area = record + 2;
    // A count beyond the 64-byte area is a malformed signature (rsa_failed once the key is
    // found); it is never read past the record.
    Verdict verdict = Verdict::unknown_signature;
    if (type == 15) {
      info_->signature_bits = static_cast<uint16_t>(8 * n);
      verdict = verify_signature(context_.digest, &context_.key, area, n <= 64 ? n : -1, -1);
    } else if (type == 14) {
      const int16_t key = static_cast<int16_t>(be16(area));
      info_->signature_bits = static_cast<uint16_t>(n >= 2 ? 8 * n - 16 : 0);
      verdict = verify_signature(context_.digest, &context_.key, area + 2,
                                 n >= 2 && n <= 64 ? n - 2 : -1, key);
    }
    // A good signature over a file that also holds records it does not cover (before it or
    // after it) gets the verdict of a digest that differs: "type: RSA, integrity BAD!". The
    // signature is checked first, so the dump holds the digested stream as always.
    if (verdict == Verdict::rsa_ok) {
      const verdict_reason tail =
          check_after_signature(in, rules_) ? check_file_end(in, table_) : verdict_reason{};
      if (in.cut()) return cut_short(at, TAG_RSA_SIGNATURE);
      const verdict_reason& first = first_fault(rules_.rsa(), tail);
      if (first.rule != fault::none) {
        verdict = Verdict::rsa_digest;
        result_.why = first;
      }
    }
    return decided(verdict);
  }

  // The verdict of a file that ends inside the record with this tag at `at` (or that was
  // found cut shorter under the reader there): no signature, and the reason says where.
  walk_step cut_short(uint64_t at, uint8_t tag) {
    result_.why = verdict_reason{fault::cut_record, at, tag};
    return decided(Verdict::no_signature);
  }

  fix_state& fix() { return result_.fix; }

  flight_info* const info_;
  const progress cb_;
  const digest_mode mode_;
  verify_context context_;
  verify_result& result_;
  record_reader* in_ = nullptr;
  uint8_t table_[256];  // the file's decrypt table
  uint8_t preset_[R_COUNT];
  // The working registers; take_run holds those it folds in machine registers for its run.
  uint8_t reg_[R_COUNT];
  origin_state origin_{};
  bool event_ = false;
  uint8_t event_text_[LEN_EVENT] = {};
  int unknown_budget_ = 15;
  // What the stream may hold: the rules see every record but those of the tight loop.
  stream_rules rules_;
  uint16_t length_[256];
  bool unknown_[256];
  // A text record's copy, with room for the terminator decode_header writes behind it.
  char text_[64 + 1];
};

// One walk of the check (kvt_walk) from f's position, through map (or null) with the file's
// end read before (or null).
template <bool kFold>
walk_step walk_and_check(FILE* f, flight_info* info, progress cb, digest_mode mode, file_map* map,
                         const file_end* end, verify_context context, verify_result& result) {
  kvt_walk<kFold> walk(f, info, cb, mode, end, context, result);
  record_reader in(f, mode, map, context.digest);
  return walk.run(in);
}

}  // namespace

bool reaches_signature_record(FILE* f) {
  file_map mapped_file;
  file_map* const map = mapped_file.attach(f) ? &mapped_file : nullptr;
  file_end end_bytes{};
  const file_end* const end = map && read_file_end(*map, &end_bytes) ? &end_bytes : nullptr;
  flight_info info{};
  own_context context;
  verify_result result;
  const walk_step step =
      walk_and_check<false>(f, &info, nullptr, digest_mode::none, map, end, context, result);
  return step.stop == walk_stop::fold_again || step.stop == walk_stop::digest_again;
}

verify_result check_kvt(FILE* f, flight_info* info, verify_context context, progress cb) {
  file_map mapped_file;
  return check_kvt(f, info, context, cb, mapped_file.attach(f) ? &mapped_file : nullptr);
}

verify_result check_kvt(FILE* f, flight_info* info, verify_context context, progress cb,
                        file_map* map) {
  // Nearly all the work of a check besides the digest is folding the eleven registers, which
  // only a CRC signature needs, and nearly all the work of a CRC check is the folds. A file
  // that ends like an RSA-signed one is walked without the folds first (digested as it goes);
  // any other file is walked with the folds and no digest (only dumped). A walk that meets the
  // other kind of signature than it was set up for stops there, and the file is walked again
  // from the start the way that signature needs, so every verdict, every flight_info field and
  // the dump file are those of one walk with folds and digest. With a progress callback the
  // file is walked once, with folds and digest.
  // What the check needs from the end of a mapped file is read from the map at once.
  verify_result result;
  const int64_t start = file_tell(f);
  file_end end_bytes{};
  const file_end* const end = map && read_file_end(*map, &end_bytes) ? &end_bytes : nullptr;
  const auto rewind = [&] {
    std::clearerr(f);
    return file_seek(f, start, SEEK_SET);
  };
  const auto verdict = [&](Verdict v) {
    result.verdict = v;
    return result;
  };
  if (!cb && start >= 0) {
    const bool rsa = end ? end->rsa_at_end : rsa_signature_at_end(f);
    walk_step step =
        rsa ? walk_and_check<false>(f, info, cb, digest_mode::now, map, end, context, result)
            : walk_and_check<true>(f, info, cb, digest_mode::dump_only, map, end, context, result);
    if (step.stop == walk_stop::fold_again) {
      if (!rewind()) return verdict(Verdict::no_signature);
      step = walk_and_check<true>(f, info, cb, digest_mode::dump_only, map, end, context, result);
    }
    if (step.stop != walk_stop::digest_again) return verdict(step.verdict);
    if (!rewind()) return verdict(Verdict::no_signature);
  }
  return verdict(
      walk_and_check<true>(f, info, cb, digest_mode::hold, map, end, context, result).verdict);
}

Verdict decode_verify_kvt(FILE* f, flight_info* info, progress cb, verdict_reason* why) {
  const verify_result r = check_kvt(f, info, program_context(), cb);
  if (why) *why = r.why;
  return r.verdict;
}

Verdict decode_verify_kvt(FILE* f, flight_info* info, progress cb, file_map* map,
                          verdict_reason* why) {
  const verify_result r = check_kvt(f, info, program_context(), cb, map);
  if (why) *why = r.why;
  return r.verdict;
}
