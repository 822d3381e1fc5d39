#include "vali/verify_kvt.h"

#include <cstring>

#include "common/convert.h"
#include "common/crc_eng.h"
#include "common/read_eng.h"
#include "vali/decode.h"
#include "vali/md5.h"
#include "vali/rsa.h"

namespace {

// Buffered sequential reader over the verifier's file, which also knows the file position
// of the next byte for the progress callback.
class reader {
 public:
  explicit reader(FILE* f) : f_(f) {
    const long p = std::ftell(f);
    base_ = p < 0 ? 0 : static_cast<uint32_t>(p);
  }
  int get() {
    if (pos_ == len_ && !fill()) return -1;
    return buf_[pos_++];
  }
  // Reads up to n bytes into dst; returns how many there were.
  size_t read(uint8_t* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
      if (pos_ == len_ && !fill()) break;
      size_t take = len_ - pos_;
      if (take > n - done) take = n - done;
      std::memcpy(dst + done, buf_ + pos_, take);
      pos_ += take;
      done += take;
    }
    return done;
  }
  uint32_t position() const { return base_ + static_cast<uint32_t>(pos_); }

 private:
  bool fill() {
    base_ += static_cast<uint32_t>(len_);
    pos_ = 0;
    len_ = std::fread(buf_, 1, sizeof buf_, f_);
    return len_ > 0;
  }
  FILE* f_;
  uint32_t base_ = 0;
  size_t pos_ = 0, len_ = 0;
  uint8_t buf_[65536];
};

void put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

void fold32(uint8_t* reg, uint32_t v) {
  uint8_t b[4];
  put_be32(b, v);
  crc_calc(reg, b, 4);
}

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
  host32(p);       // declaration time
  host16(p + 10);  // task number
  for (int i = 0; i < 24; ++i) host32(p + 25 + 4 * i);  // longitudes, then latitudes
}

// The CRC signature text of the registers: "A" + high nibble, "E" + low nibble, per register.
void crc_letters(const uint8_t* reg, uint8_t* text) {
  for (int i = 0; i < 11; ++i) {
    text[2 * i] = static_cast<uint8_t>('A' + (reg[i] >> 4));
    text[2 * i + 1] = static_cast<uint8_t>('E' + (reg[i] & 0x0F));
  }
}

}  // namespace

uint8_t decode_verify_kvt(FILE* f, flight_info* info, progress cb) {
  uint8_t reg[11];
  crc_init(reg, 11);
  read_init(f, info, FILE_TYPE_BINARY);
  origin_state origin{};
  fix = fix_state{};
  bool event = false;
  uint8_t event_text[LEN_EVENT] = {};
  int unknown_budget = 15;
  MD5Init();

  reader in(f);
  // Tag, payload (at most 255 bytes) and room for the terminator decode_header writes.
  uint8_t rec[1 + 255 + 1];
  const uint8_t* const p = rec + 1;
  for (;;) {
    if (cb) cb(in.position());
    const int t = in.get();
    if (t < 0) return kVerdictNoSignature;
    const uint8_t tag = static_cast<uint8_t>(t);
    rec[0] = tag;
    const uint16_t len = record_payload_length(tag, info->fix_ext_count, info->k_ext_count, decrypt);
    if (!is_text_tag(tag) && tag != TAG_PADDING && !is_known_tag(tag)) {
      if (unknown_budget == 0) return kVerdictBadFile;
      --unknown_budget;
    }
    // A record that the end of the file cuts short carries no signature and ends the check.
    if (in.read(rec + 1, len) != len) return kVerdictNoSignature;

    if (tag == TAG_PADDING || is_text_tag(tag)) {
      MD5Update(rec, static_cast<uint16_t>(1 + len));
      if (tag != TAG_PADDING) decode_header(reinterpret_cast<char*>(rec + 1), info, tag);
      continue;
    }
    switch (tag) {
      case TAG_START:
        MD5Update(rec, 1 + LEN_START);
        info->flight_number = p[8];
        break;
      case TAG_DATE: {
        MD5Update(rec, 1 + LEN_DATE);
        crc_calc(&reg[10], p, LEN_DATE);
        const uint16_t year = be16(p + 2);
        info->date_image[0] = TAG_DATE;
        info->date_image[1] = p[0];
        info->date_image[2] = p[1];
        std::memcpy(info->date_image + 3, &year, 2);
        break;
      }
      case TAG_IDENTITY: {
        MD5Update(rec, 1 + LEN_IDENTITY);
        crc_calc(&reg[6], p, 8);
        std::memcpy(info->manufacturer, p, 3);
        info->manufacturer[3] = '\0';
        unsigned serial = 0;
        for (int i = 3; i < LEN_IDENTITY && p[i] >= '0' && p[i] <= '9'; ++i)
          serial = serial * 10 + (p[i] - '0');
        info->serial = static_cast<uint16_t>(serial);
        break;
      }
      case TAG_VERSION:
        MD5Update(rec, 1 + LEN_VERSION);
        crc_calc(&reg[6], p, LEN_VERSION);
        break;
      case TAG_FIX_MASK:
      case TAG_K_MASK: {
        MD5Update(rec, 1 + LEN_MASK);
        crc_calc(&reg[9], p + 2, 2);
        const uint16_t count = count_extensions(be16(p + 2));
        (tag == TAG_FIX_MASK ? info->fix_ext_count : info->k_ext_count) = count;
        break;
      }
      case TAG_FIX_EXT:
        MD5Update(rec, static_cast<uint16_t>(1 + len));
        crc_calc(&reg[9], p, len);
        break;
      case TAG_K_DATA:
        MD5Update(rec, static_cast<uint16_t>(1 + len));
        fold32(&reg[3], static_cast<uint32_t>(fix.time) +
                            static_cast<uint32_t>(static_cast<int8_t>(p[0])));
        crc_calc(&reg[9], p + 1, static_cast<uint16_t>(len - 1));
        break;
      case TAG_TASK:
        MD5Update(rec, 1 + LEN_TASK);
        crc_calc(&reg[8], p, LEN_TASK);
        std::memcpy(info->task_image, rec, 1 + LEN_TASK);
        task_to_host(info->task_image);
        break;
      case TAG_ORIGIN:
        MD5Update(rec, 1 + LEN_ORIGIN);
        origin.time = static_cast<int32_t>(be32(p));
        origin.latitude = static_cast<int32_t>(be32(p + 4));
        origin.longitude = static_cast<int32_t>(be32(p + 8));
        break;
      case TAG_FIX_VALID:
      case TAG_FIX_INVALID: {
        MD5Update(rec, 1 + LEN_FIX);
        // Unsigned sums: the format adds the offsets without overflow checks.
        fix.time = static_cast<int32_t>(static_cast<uint32_t>(origin.time) + be16(p));
        fix.latitude = static_cast<int32_t>(static_cast<uint32_t>(origin.latitude) +
                                            static_cast<uint32_t>(static_cast<int16_t>(be16(p + 2))));
        fix.longitude = static_cast<int32_t>(static_cast<uint32_t>(origin.longitude) +
                                             static_cast<uint32_t>(static_cast<int16_t>(be16(p + 4))));
        fix.pressure_alt = static_cast<int16_t>(be16(p + 6));
        fix.gnss_alt = static_cast<int16_t>(be16(p + 8));
        fix.validity = tag == TAG_FIX_VALID ? 'A' : 'V';
        fold32(&reg[1], static_cast<uint32_t>(fix.latitude));
        fold32(&reg[2], static_cast<uint32_t>(fix.longitude));
        fold32(&reg[3], static_cast<uint32_t>(fix.time));
        if (event) {
          fold32(&reg[0], static_cast<uint32_t>(fix.time));
          crc_calc(&reg[0], event_text, 3);
          event = false;
        }
        crc_calc(&reg[4], p + 8, 2);
        crc_calc(&reg[5], p + 6, 2);
        const uint8_t validity = static_cast<uint8_t>(fix.validity);
        crc_calc(&reg[10], &validity, 1);
        break;
      }
      case TAG_CLASS_TEXT: {
        // Up to the terminator; a field without one counts with all its 9 bytes.
        uint16_t n = 0;
        while (n < LEN_CLASS_TEXT && p[n]) ++n;
        crc_calc(&reg[9], p, n);
        break;
      }
      case TAG_HEADER: {
        uint8_t h[LEN_HEADER];
        std::memcpy(h, p, LEN_HEADER);
        std::memset(h + 46, 0, 10);
        crc_calc(&reg[7], h, LEN_HEADER);
        copy_text(info->pilot, sizeof info->pilot, p + HDR_PILOT, 19);
        copy_text(info->glider_type, sizeof info->glider_type, p + HDR_GLIDER_TYPE, 12);
        copy_text(info->glider_id, sizeof info->glider_id, p + HDR_GLIDER_ID, 8);
        copy_text(info->competition_id, sizeof info->competition_id, p + HDR_COMPETITION_ID, 4);
        copy_text(info->gps_receiver, sizeof info->gps_receiver, p + HDR_GPS_RECEIVER, 60);
        info->class_index = p[HDR_CLASS_INDEX];
        // Indices above 7 name no class; the class text is then empty.
        const char* name = info->class_index <= 7 ? competition_class[info->class_index] : "";
        copy_text(info->class_text, sizeof info->class_text,
                  reinterpret_cast<const uint8_t*>(name), std::strlen(name));
        break;
      }
      case TAG_EVENT:
        std::memcpy(event_text, p, LEN_EVENT);
        event = true;
        break;
      case TAG_END:
        return kVerdictNoSignature;
      case TAG_CRC_SIGNATURE: {
        uint8_t expected[LEN_CRC_SIGNATURE];
        crc_letters(reg, expected);
        return std::memcmp(p, expected, LEN_CRC_SIGNATURE) == 0 ? kVerdictCrcOk : kVerdictCrcBad;
      }
      case TAG_RSA_SIGNATURE: {
        const uint8_t n = p[0];
        const uint8_t type = p[1];
        const uint8_t* area = p + 2;
        // A count beyond the 64-byte area is a malformed signature (verdict 9 once the key
        // is found); it is never read past the record.
        if (type == 15) {
          info->signature_bits = static_cast<uint16_t>(8 * n);
          return static_cast<uint8_t>(verify_signature(area, n <= 64 ? n : -1, -1));
        }
        if (type == 14) {
          const int16_t key = static_cast<int16_t>(be16(area));
          info->signature_bits = static_cast<uint16_t>(n >= 2 ? 8 * n - 16 : 0);
          return static_cast<uint8_t>(
              verify_signature(area + 2, n >= 2 && n <= 64 ? n - 2 : -1, key));
        }
        return kVerdictUnknownSignature;
      }
      default:  // unknown record: stepped over, already counted against the budget
        break;
    }
  }
}
