// Reader toolkit for binary flight files, shared by the converter and both verifiers.
//
// A binary flight file is a stream of tagged records (one tag byte, then a payload whose
// length the tag fixes) that ends with the end record, followed by the 256-byte decrypt
// table: entry t is the payload length of records with tag t, used for record kinds a
// reader does not know. Multi-byte integers in the file are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "format/byte_order.h"

// File type codes: what a file was recognised as.
constexpr uint8_t FILE_TYPE_NONE = 0;     // not recognised
constexpr uint8_t FILE_TYPE_IGC = 10;     // IGC text file
constexpr uint8_t FILE_TYPE_BINARY = 15;  // binary flight file

// The seven bytes at offsets 1 to 7 of every binary flight file (the start record payload).
inline constexpr char FILE_MAGIC[] = "STReRAZ";

// Record tags. Tags 0x01 to 0x3F are text records whose payload length is the tag itself;
// every tag not named here is an unknown record sized by the decrypt table.
constexpr uint8_t TAG_PADDING = 0x00;
constexpr uint8_t TAG_TEXT_FIRST = 0x01;
constexpr uint8_t TAG_TEXT_LAST = 0x3F;
constexpr uint8_t TAG_END = 0x40;
constexpr uint8_t TAG_VERSION = 0x7F;
constexpr uint8_t TAG_START = 0x80;
constexpr uint8_t TAG_ORIGIN = 0xA0;
constexpr uint8_t TAG_FIX_VALID = 0xBF;
constexpr uint8_t TAG_FIX_INVALID = 0xC3;
constexpr uint8_t TAG_RSA_SIGNATURE = 0xF0;
constexpr uint8_t TAG_CLASS_TEXT = 0xF1;
constexpr uint8_t TAG_EVENT = 0xF4;
constexpr uint8_t TAG_CRC_SIGNATURE = 0xF5;
constexpr uint8_t TAG_IDENTITY = 0xF6;
constexpr uint8_t TAG_TASK = 0xF7;
constexpr uint8_t TAG_FIX_EXT = 0xF9;
constexpr uint8_t TAG_K_DATA = 0xFA;
constexpr uint8_t TAG_DATE = 0xFB;
constexpr uint8_t TAG_HEADER = 0xFD;
constexpr uint8_t TAG_K_MASK = 0xFE;
constexpr uint8_t TAG_FIX_MASK = 0xFF;

// Fixed payload lengths of the known record kinds.
constexpr uint16_t LEN_END = 9;
constexpr uint16_t LEN_VERSION = 2;
constexpr uint16_t LEN_START = 9;
constexpr uint16_t LEN_ORIGIN = 12;
constexpr uint16_t LEN_FIX = 10;
constexpr uint16_t LEN_RSA_SIGNATURE = 66;
constexpr uint16_t LEN_CLASS_TEXT = 9;
constexpr uint16_t LEN_EVENT = 9;
constexpr uint16_t LEN_CRC_SIGNATURE = 22;
constexpr uint16_t LEN_IDENTITY = 9;
constexpr uint16_t LEN_TASK = 229;
constexpr uint16_t LEN_DATE = 4;
constexpr uint16_t LEN_HEADER = 118;
constexpr uint16_t LEN_MASK = 4;

// Offsets inside the 118-byte header record payload.
constexpr int HDR_PILOT = 2;            // 19-byte text field
constexpr int HDR_GLIDER_TYPE = 21;     // 12-byte text field
constexpr int HDR_GLIDER_ID = 33;       // 8-byte text field
constexpr int HDR_COMPETITION_ID = 41;  // 4-byte text field
constexpr int HDR_CLASS_INDEX = 45;     // 0..6 name a class, 7: class text record follows
// The ten bytes right behind the class index, which the header's CRC register does not
// cover: they are folded as zero bytes.
constexpr int HDR_CRC_BLANK = HDR_CLASS_INDEX + 1;
constexpr int HDR_CRC_BLANK_LENGTH = 10;
constexpr int HDR_DATUM = 56;  // 0..102 index into the datum table, 255 unknown
constexpr int HDR_FIX_ACCURACY = 57;
constexpr int HDR_GPS_RECEIVER = 58;  // 60-byte text field

// True for tags 0x01 to 0x3F.
constexpr bool is_text_tag(uint8_t tag) { return tag >= TAG_TEXT_FIRST && tag <= TAG_TEXT_LAST; }

// True for tags with a meaning of their own; false for padding, text and unknown records.
bool is_known_tag(uint8_t tag);

// Payload length of a record with this tag: the tag itself for text records, the fixed
// length of known records, 2 * fix_ext_count for a fix extension record, 1 + 2 * k_ext_count
// for a K data record, decrypt_table[tag] for unknown records, and 0 for padding.
uint16_t record_payload_length(uint8_t tag, uint16_t fix_ext_count, uint16_t k_ext_count,
                               const uint8_t* decrypt_table);

// One extension of the fix or K extension mask: its IGC three-letter code and the number
// of characters its value takes in the IGC line.
struct extension_code {
  char code[4];
  uint8_t width;
};

// Indexed by mask bit 0 to 15 (FXA, VXA, RPM, ... XX3).
extern const extension_code extension_codes[16];

// The mask bit that an IGC I or J line's code stands for: the code of extension_codes at
// bits 0 to 14, and "XX2" for bit 14 as well; any other code (XX3 too) gives 0, so that an
// IGC line never sets bit 15.
uint16_t extension_mask_bit(const char* code);

// Number of set bits among mask bits 0 to 15.
uint16_t count_extensions(uint16_t mask);

// The block of flight facts that read_init clears and the readers fill.
struct flight_info {
  uint16_t serial;          // value of the five digits of the identity record
  char manufacturer[4];     // three letters and a terminator; "???" until known
  uint16_t flight_number;   // byte 8 of the start record
  uint16_t signature_bits;  // bits of the checked RSA signature; 0 for none or CRC
  uint8_t class_index;      // 255 after read_init
  char class_text[9];
  char pilot[19];
  char glider_type[12];
  char glider_id[8];
  char competition_id[4];
  char gps_receiver[40];
  char recorder_type[30];
  uint8_t date_image[5];    // tag 0xFB, day, month, 16-bit year (see the readers)
  uint8_t task_image[230];  // tag 0xF7 and the 229-byte task payload
  uint16_t fix_ext_count;   // set bits of the latest fix extension mask
  uint16_t k_ext_count;     // set bits of the latest K extension mask
};

// The decrypt table of the binary flight file last given to read_init with type 15: the
// default table of the readers that are not given one of their own.
extern uint8_t decrypt[256];

// Loads a file's decrypt table from its last 256 bytes into table and puts the file position
// back where it was. A file shorter than 256 bytes (or one that cannot seek or read) gets an
// all-zero table: unknown records are then the tag alone.
void load_decrypt_table(FILE* f, uint8_t (&table)[256]);

// Clears *info to zero, sets its manufacturer code to "???" and its class index to 255.
// For type FILE_TYPE_BINARY it loads decrypt with load_decrypt_table. For other types the
// table is left unchanged.
void read_init(FILE* f, flight_info* info, uint8_t type);

// The current fix, rebuilt from the latest origin record and fix record.
struct fix_state {
  char validity;         // 'A' for tag 0xBF, 'V' for 0xC3, 0 before the first fix
  int32_t latitude;      // 1/60000 degree, north positive
  int32_t longitude;     // 1/60000 degree, east positive
  int32_t time;          // seconds of the day; no wrap at 24 hours
  int16_t pressure_alt;  // metres
  int16_t gnss_alt;      // metres
};

// The base the following fix records are relative to; all zero before any origin record.
struct origin_state {
  int32_t time;
  int32_t latitude;
  int32_t longitude;
};

// ---- The record walk -------------------------------------------------------------------

// How a walk treats zero bytes between records.
enum class padding_mode {
  skip_runs,  // the converter: a run of zero bytes is skipped, the next byte is the tag
  each_byte,  // the binary verifier: every zero byte is a record of its own (tag 0, no payload)
};

// Room for the longest record (the tag and 255 payload bytes) and one zero byte behind it.
constexpr size_t kRecordRoom = 257;

// One record as read from the stream. bytes[0] is the tag, the payload follows from bytes[1],
// and one zero byte follows the payload (bytes after that are left as they were). A record
// that the end of the file cut short has complete == false; the bytes that were not read
// are zero.
struct walk_record {
  uint8_t tag;
  uint16_t length;  // payload length the tag asks for
  uint16_t got;     // payload bytes actually read (== length unless cut short)
  bool complete;
  int64_t position;            // file offset of the tag byte (from the walk state's count)
  uint8_t bytes[kRecordRoom];  // tag, then payload (at most 255 bytes), then one zero byte
  const uint8_t* payload() const { return bytes + 1; }
};

// State of one walk over one file.
struct walk_state {
  padding_mode padding;
  uint16_t fix_mask;
  uint16_t k_mask;
  uint16_t fix_ext_count;
  uint16_t k_ext_count;
  origin_state origin;
  fix_state fix;
  bool have_fix;   // a fix record was applied; K times before it count from fix time 0
  int64_t offset;  // file offset of the next byte to read (counted, not asked of the file)
};

// Clears the walk state (masks, counts, origin, fix) for a new file whose next byte is at
// file offset `offset` (0 for a walk from the start of the file).
void walk_start(walk_state* st, padding_mode padding, int64_t offset = 0);

// Reads the next record at the file position: tag (skipping padding in skip_runs mode) and
// the payload length record_payload_length gives with the state's extension counts and the
// global decrypt table. Returns false when the end of the file comes where a tag is expected
// (also inside a run of padding). A complete record is then applied to the state: a mask
// record sets the mask and recounts its extensions, an origin record replaces the origin, a
// fix record rebuilds the fix. A record cut short changes no state.
// Reads byte by byte, so that the file position is always just behind the record; a reader
// that walks a whole file takes record_walker instead.
bool walk_next(FILE* f, walk_state* st, walk_record* rec);
// walk_next with the file's own decrypt table in place of the global one.
bool walk_next(FILE* f, const uint8_t (&table)[256], walk_state* st, walk_record* rec);

// The fix that a fix record's payload p (tag 0xBF or 0xC3) gives relative to the origin: the
// time is the origin's count plus an unsigned 16-bit offset, the position the origin's plus
// signed 16-bit offsets, each sum taken modulo 2^32 (so that a hostile origin cannot
// overflow); the altitudes are the record's own signed 16-bit values. decode_fix_into writes
// it into *fix field by field, so that a fix held in a cleared state keeps its padding bytes
// as they were; decode_fix returns it.
inline void decode_fix_into(fix_state* fix, const origin_state& origin, uint8_t tag,
                            const uint8_t* p) {
  fix->validity = tag == TAG_FIX_VALID ? 'A' : 'V';
  fix->time = static_cast<int32_t>(static_cast<uint32_t>(origin.time) + be16(p));
  fix->latitude = static_cast<int32_t>(static_cast<uint32_t>(origin.latitude) +
                                       static_cast<uint32_t>(int16_t(be16(p + 2))));
  fix->longitude = static_cast<int32_t>(static_cast<uint32_t>(origin.longitude) +
                                        static_cast<uint32_t>(int16_t(be16(p + 4))));
  fix->pressure_alt = static_cast<int16_t>(be16(p + 6));
  fix->gnss_alt = static_cast<int16_t>(be16(p + 8));
}
inline fix_state decode_fix(const origin_state& origin, uint8_t tag, const uint8_t* p) {
  fix_state fix{};
  decode_fix_into(&fix, origin, tag, p);
  return fix;
}

// Rebuilds the fix from a fix record's payload (tag 0xBF or 0xC3) and the origin.
inline void walk_fix(walk_state* st, uint8_t tag, const uint8_t* p) {
  decode_fix_into(&st->fix, st->origin, tag, p);
  st->have_fix = true;
}

// True for the tags whose records change the walk state: the two mask records, the origin
// record and the two fix records.
constexpr bool changes_walk_state(uint8_t tag) {
  return tag == TAG_FIX_MASK || tag == TAG_K_MASK || tag == TAG_ORIGIN || tag == TAG_FIX_VALID ||
         tag == TAG_FIX_INVALID;
}

// Applies a complete record (tag and payload) to the state as walk_next does. Exposed for
// readers that build records from other sources (the IGC verifier).
void walk_apply(walk_state* st, uint8_t tag, const uint8_t* payload);
inline void walk_apply(walk_state* st, const walk_record& rec) {
  walk_apply(st, rec.tag, rec.payload());
}

// ---- The block walk --------------------------------------------------------------------

// The walk of walk_next over a file read in large blocks, for readers that go through a whole
// file: every record is handed out in place in the block buffer, and the step is inline with
// a payload length table per walk, so a record costs a few loads and stores. Records, their
// lengths, positions, cut records and the walk state are exactly those of walk_next.
//
// The walker reads ahead: the file position is left anywhere behind the last record handed
// out, so the file is the walker's alone while it lives.
class record_walker {
 public:
  // One record, valid until the next call of next(). bytes[0] is the tag, the payload follows
  // from bytes[1]. A record that the end of the file cut short has complete == false; its
  // bytes that were not read are zero.
  struct record {
    const uint8_t* bytes;
    uint8_t tag;
    uint16_t length;  // payload length the tag asks for
    uint16_t got;     // payload bytes actually read (== length unless cut short)
    bool complete;
    int64_t position;  // file offset of the tag byte
    const uint8_t* payload() const { return bytes + 1; }
  };

  static constexpr size_t kDefaultBlock = size_t{1} << 18;

  // Walks f from its current position, which is file offset `offset`, with the decrypt table
  // given (256 bytes, copied: the walker keeps only its lengths). block is the number of bytes
  // read at a time; it is raised to at least 512 so that a record always fits.
  record_walker(FILE* f, const uint8_t (&table)[256], padding_mode padding, int64_t offset = 0,
                size_t block = kDefaultBlock);
  // The same with the global decrypt table (read_init must have loaded it).
  record_walker(FILE* f, padding_mode padding, int64_t offset = 0, size_t block = kDefaultBlock)
      : record_walker(f, decrypt, padding, offset, block) {}
  ~record_walker();
  record_walker(const record_walker&) = delete;
  record_walker& operator=(const record_walker&) = delete;

  // The next record, as walk_next gives it; false when the end of the file comes where a tag
  // is expected (also inside a run of padding).
  bool next(record* rec) {
    // A record is at most 256 bytes (tag and 255 payload bytes): with that much buffered and a
    // tag at hand, no check of the file is needed.
    if (end_ - pos_ >= kMaxRecord) {
      const uint8_t* const p = buf_ + pos_;
      const uint8_t tag = *p;
      if (tag != TAG_PADDING || st_.padding == padding_mode::each_byte) {
        const uint16_t len = length_[tag];
        rec->bytes = p;
        rec->tag = tag;
        rec->length = rec->got = len;
        rec->complete = true;
        rec->position = base_ + static_cast<int64_t>(pos_);
        pos_ += 1u + len;
        st_.offset = base_ + static_cast<int64_t>(pos_);
        apply(tag, p + 1);
        return true;
      }
    }
    return next_slow(rec);
  }

  // The walk state after the last record handed out; offset is the file offset of the next
  // byte the walk takes.
  const walk_state& state() const { return st_; }

 private:
  static constexpr size_t kMaxRecord = 256;

  // Fix records, nearly every other record of a file, are applied inline.
  void apply(uint8_t tag, const uint8_t* payload) {
    if (tag == TAG_FIX_VALID || tag == TAG_FIX_INVALID) {
      walk_fix(&st_, tag, payload);
    } else if (changes_walk_state(tag)) {
      walk_apply(&st_, tag, payload);
      if (tag == TAG_FIX_MASK || tag == TAG_K_MASK) set_lengths();
    }
  }
  void set_lengths();
  bool next_slow(record* rec);
  bool fill();

  FILE* f_;
  walk_state st_;
  uint8_t table_[256];    // the decrypt table: payload lengths of the unknown records
  uint16_t length_[256];  // payload length per tag under the current extension counts
  uint8_t* buf_;
  size_t cap_;
  size_t pos_ = 0, end_ = 0;  // unread bytes are buf_[pos_, end_)
  int64_t base_;              // file offset of buf_[0]
  bool eof_ = false;
  uint8_t cut_[kRecordRoom];  // a record cut short, zero-filled
};

// ---- The walk over a stream in memory ----------------------------------------------------

// The walk of walk_next over a record stream held in memory (a file's image, a stream being
// signed), with the decrypt table given instead of the global one: the records, their
// lengths and positions, cut records and the walk state are exactly those of walk_next.
class memory_walker {
 public:
  // Walks the size bytes at data, which lie at file offset 0. decrypt_table (256 bytes) sizes
  // the unknown records; null counts as all zero.
  memory_walker(const uint8_t* data, size_t size, const uint8_t* decrypt_table,
                padding_mode padding);

  // The next record, valid until the next call; false when the data end where a tag is
  // expected (also inside a run of padding). A record the end cuts short has complete ==
  // false; its bytes that are not there read as zero.
  bool next(record_walker::record* rec);

  const walk_state& state() const { return st_; }

 private:
  const uint8_t* data_;
  size_t size_;
  const uint8_t* table_;
  size_t pos_ = 0;
  walk_state st_;
  uint8_t cut_[kRecordRoom];  // a record cut short, zero-filled
};
