/*
 * Splits a binary flight file into records, each a tag byte and a payload whose length follows
 * from the tag, from the latest extension masks, or from a 256-byte table at the file's end.
 * walk_next reads from a FILE a byte and a payload at a time, record_walker through its own
 * buffer, and memory_walker from bytes already loaded. All three keep a walk_state, which complete
 * records update, so records must be taken in file order. A record cut off by the end of the data
 * is still handed out, zero-filled and marked incomplete.
 */
#include "format/record_walk.h"

#include <cstring>

#include "os/byte_search.h"
#include "os/file_offset.h"

// Shared by every walk_next call that names no table; read_init refills it for a binary file, so
// such walks of two files must not be interleaved.
uint8_t decrypt[256];

uint32_t swapl(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

uint16_t swapi(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

const extension_code extension_codes[16] = {
    {"FXA", 3}, {"VXA", 3}, {"RPM", 5}, {"GSP", 5}, {"IAS", 5}, {"TAS", 5}, {"HDM", 3}, {"HDT", 3},
    {"TRM", 3}, {"TRT", 3}, {"TEN", 5}, {"WDI", 3}, {"WVE", 5}, {"ENL", 3}, {"VAR", 3}, {"XX3", 3},
};

// Bit 14 answers to both "XX2" and "VAR". The loop ends before bit 15, so "XX3" gives 0, as an
// unknown code does.
uint16_t extension_mask_bit(const char* code) {
  if (std::strcmp(code, "XX2") == 0) return 1u << 14;
  for (int bit = 0; bit < 15; ++bit)
    if (std::strcmp(code, extension_codes[bit].code) == 0) return static_cast<uint16_t>(1u << bit);
  return 0;
}

uint16_t count_extensions(uint16_t mask) {
  uint16_t n = 0;
  for (int bit = 0; bit < 16; ++bit)
    if (mask & (1u << bit)) ++n;
  return n;
}

namespace {

// Payload length of the known fixed-length kinds; 0 for the rest.
uint16_t fixed_length(uint8_t tag) {
  switch (tag) {
    case TAG_END:
      return LEN_END;
    case TAG_VERSION:
      return LEN_VERSION;
    case TAG_START:
      return LEN_START;
    case TAG_ORIGIN:
      return LEN_ORIGIN;
    case TAG_FIX_VALID:
    case TAG_FIX_INVALID:
      return LEN_FIX;
    case TAG_RSA_SIGNATURE:
      return LEN_RSA_SIGNATURE;
    case TAG_CLASS_TEXT:
      return LEN_CLASS_TEXT;
    case TAG_EVENT:
      return LEN_EVENT;
    case TAG_CRC_SIGNATURE:
      return LEN_CRC_SIGNATURE;
    case TAG_IDENTITY:
      return LEN_IDENTITY;
    case TAG_TASK:
      return LEN_TASK;
    case TAG_DATE:
      return LEN_DATE;
    case TAG_HEADER:
      return LEN_HEADER;
    case TAG_K_MASK:
    case TAG_FIX_MASK:
      return LEN_MASK;
    default:
      return 0;
  }
}

}  // namespace

bool is_known_tag(uint8_t tag) {
  return fixed_length(tag) != 0 || tag == TAG_FIX_EXT || tag == TAG_K_DATA;
}

// Payload bytes behind the tag. With three extensions set, a TAG_FIX_EXT record has 6 and a
// TAG_K_DATA record 1 + 6 = 7. The table is consulted last, only for tags that no earlier test
// settles.
uint16_t record_payload_length(uint8_t tag, uint16_t fix_ext_count, uint16_t k_ext_count,
                               const uint8_t* decrypt_table) {
  if (tag == TAG_PADDING) return 0;
  // A text tag is its own length.
  if (is_text_tag(tag)) return tag;
  if (tag == TAG_FIX_EXT) return static_cast<uint16_t>(2 * fix_ext_count);
  if (tag == TAG_K_DATA) return static_cast<uint16_t>(1 + 2 * k_ext_count);
  if (const uint16_t n = fixed_length(tag)) return n;
  return decrypt_table[tag];
}

void read_init(FILE* f, flight_info* info, uint8_t type) {
  std::memset(info, 0, sizeof *info);
  // Four bytes, to include the terminating zero.
  std::memcpy(info->manufacturer, "???", 4);
  info->class_index = 255;
  if (type == FILE_TYPE_BINARY) load_decrypt_table(f, decrypt);
}

// Leaves the table all zero when the file has no full 256 bytes at its end, never partly filled.
// The file position is put back, so a walk can go on where it stood.
void load_decrypt_table(FILE* f, uint8_t (&table)[256]) {
  std::memset(table, 0, sizeof table);
  const int64_t here = file_tell(f);
  if (here < 0) return;
  if (file_seek(f, -256, SEEK_END)) {
    if (std::fread(table, 1, sizeof table, f) != sizeof table) std::memset(table, 0, sizeof table);
  }
  std::clearerr(f);
  file_seek(f, here, SEEK_SET);
}

void walk_start(walk_state* st, padding_mode padding, int64_t offset) {
  std::memset(st, 0, sizeof *st);
  st->padding = padding;
  st->offset = offset;
}

// A mask record governs the length of the extension records after it: mask 0x0005 has two bits
// set, so the next TAG_FIX_EXT payload is 4 bytes. Skipping a mask would put the walk out of step.
void walk_apply(walk_state* st, uint8_t tag, const uint8_t* p) {
  switch (tag) {
    case TAG_FIX_MASK:
      st->fix_mask = be16(p + 2);
      st->fix_ext_count = count_extensions(st->fix_mask);
      break;
    case TAG_K_MASK:
      st->k_mask = be16(p + 2);
      st->k_ext_count = count_extensions(st->k_mask);
      break;
    case TAG_ORIGIN:
      st->origin.time = static_cast<int32_t>(be32(p));
      st->origin.latitude = static_cast<int32_t>(be32(p + 4));
      st->origin.longitude = static_cast<int32_t>(be32(p + 8));
      break;
    case TAG_FIX_VALID:
    case TAG_FIX_INVALID:
      walk_fix(st, tag, p);
      break;
    default:
      break;
  }
}

bool walk_next(FILE* f, walk_state* st, walk_record* rec) { return walk_next(f, decrypt, st, rec); }

// Returns false only when no tag byte is left; a cut record still gives true, so callers must look
// at rec->complete.
bool walk_next(FILE* f, const uint8_t (&table)[256], walk_state* st, walk_record* rec) {
  int c = read_byte(f);
  if (c != EOF) ++st->offset;
  if (st->padding == padding_mode::skip_runs) {
    while (c == 0) {
      c = read_byte(f);
      if (c != EOF) ++st->offset;
    }
  }
  if (c == EOF) return false;
  // The offset already counts the tag byte, hence the minus one.
  rec->position = st->offset - 1;
  rec->tag = static_cast<uint8_t>(c);
  rec->bytes[0] = rec->tag;
  rec->length = record_payload_length(rec->tag, st->fix_ext_count, st->k_ext_count, table);
  uint8_t* dst = rec->bytes + 1;
  const uint16_t got = static_cast<uint16_t>(read_bytes(f, dst, rec->length));
  rec->got = got;
  st->offset += got;
  rec->complete = got == rec->length;
  // The unread rest of a cut record and one byte behind the payload are zero.
  std::memset(dst + got, 0, rec->length - got + 1u);
  // A cut record must not change the state, since its zero filling would pass for real values.
  if (rec->complete) walk_apply(st, *rec);
  return true;
}

namespace {

// Hands out the record at p (rec's tag and length set), of which avail bytes are there: in
// place when it is whole, else zero-filled into cut (kRecordRoom bytes) and marked cut short.
// Returns the bytes it takes: the record, or all that is there.
size_t hand_out(const uint8_t* p, size_t avail, uint8_t* cut, record_walker::record* rec) {
  // Needs avail of at least 1, the tag. A whole record is not copied, so its bytes last only as
  // long as the walker's buffer stays put.
  if (avail >= 1u + rec->length) {
    rec->bytes = p;
    rec->got = rec->length;
    rec->complete = true;
    return 1u + rec->length;
  }
  std::memset(cut, 0, kRecordRoom);
  std::memcpy(cut, p, avail);
  rec->bytes = cut;
  rec->got = static_cast<uint16_t>(avail - 1);
  rec->complete = false;
  return avail;
}

}  // namespace

// The file must already stand at offset, as nothing here seeks. The minimum capacity leaves fill
// room to complete a record; with a full buffer fread would return 0 and pass for the end of the
// file.
record_walker::record_walker(FILE* f, const uint8_t (&table)[256], padding_mode padding,
                             int64_t offset, size_t block)
    : f_(f), cap_(block < 2 * kMaxRecord ? 2 * kMaxRecord : block), base_(offset) {
  std::memcpy(table_, table, sizeof table_);
  walk_start(&st_, padding, offset);
  buf_ = new uint8_t[cap_];
  set_lengths();
}

record_walker::~record_walker() { delete[] buf_; }

// The cached lengths hold only for the current extension counts and must be rebuilt when a mask
// changes them.
void record_walker::set_lengths() {
  for (int t = 0; t < 256; ++t)
    length_[t] =
        record_payload_length(static_cast<uint8_t>(t), st_.fix_ext_count, st_.k_ext_count, table_);
}

// Keeps the unread bytes, moved to the front of the buffer, and appends what the file gives.
// False when the file gave nothing more.
bool record_walker::fill() {
  // Moving the buffer overwrites records handed out in place, so they are valid only until the
  // next refill. Adding pos_ to base_ keeps base_ + pos_ the same file position across the move.
  if (eof_) return false;
  std::memmove(buf_, buf_ + pos_, end_ - pos_);
  base_ += static_cast<int64_t>(pos_);
  end_ -= pos_;
  pos_ = 0;
  const size_t got = std::fread(buf_ + end_, 1, cap_ - end_, f_);
  if (got == 0) {
    eof_ = true;
    return false;
  }
  end_ += got;
  return true;
}

bool record_walker::next_slow(record* rec) {
  for (;;) {
    if (pos_ == end_ && !fill()) {
      st_.offset = base_ + static_cast<int64_t>(pos_);
      return false;
    }
    if (buf_[pos_] != TAG_PADDING || st_.padding == padding_mode::each_byte) break;
    ++pos_;
  }
  const uint8_t tag = buf_[pos_];
  // Tag and length are saved before the refill loop, which may move the record to the front of the
  // buffer.
  const uint16_t len = length_[tag];
  // Stops when the record is whole or the file ends; hand_out then deals with a short rest.
  while (end_ - pos_ < 1u + len && fill()) {
  }
  rec->tag = tag;
  rec->length = len;
  rec->position = base_ + static_cast<int64_t>(pos_);
  pos_ += hand_out(buf_ + pos_, end_ - pos_, cut_, rec);
  if (rec->complete) apply(tag, rec->bytes + 1);
  st_.offset = base_ + static_cast<int64_t>(pos_);
  return true;
}

// Keeps the pointers to data and table without copying, so both must outlive the walker.
memory_walker::memory_walker(const uint8_t* data, size_t size, const uint8_t* decrypt_table,
                             padding_mode padding)
    : data_(data), size_(size), table_(decrypt_table) {
  walk_start(&st_, padding);
}

bool memory_walker::next(record_walker::record* rec) {
  if (st_.padding == padding_mode::skip_runs)
    while (pos_ < size_ && data_[pos_] == TAG_PADDING) ++pos_;
  if (pos_ >= size_) {
    st_.offset = static_cast<int64_t>(size_);
    return false;
  }
  // Without a table, tags of unknown length count as one byte with no payload.
  static const uint8_t kNoTable[256] = {};
  const uint8_t tag = data_[pos_];
  rec->tag = tag;
  rec->length =
      record_payload_length(tag, st_.fix_ext_count, st_.k_ext_count, table_ ? table_ : kNoTable);
  rec->position = static_cast<int64_t>(pos_);
  // Takes at least the tag byte, so the walk moves on even over empty payloads.
  pos_ += hand_out(data_ + pos_, size_ - pos_, cut_, rec);
  if (rec->complete) walk_apply(&st_, tag, rec->bytes + 1);
  st_.offset = static_cast<int64_t>(pos_);
  return true;
}
