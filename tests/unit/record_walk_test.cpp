#include "format/record_walk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "testkit/flight_sample.h"
#include "testkit/flight_writer.h"

namespace {

// A file over a copy of the bytes; closed on destruction.
class mem_file {
 public:
  explicit mem_file(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    bytes_.push_back(0);
    f_ = fmemopen(bytes_.data(), bytes_.size() - 1 ? bytes_.size() - 1 : 1, "rb");
  }
  ~mem_file() { std::fclose(f_); }
  FILE* get() const { return f_; }

 private:
  std::vector<uint8_t> bytes_;
  FILE* f_;
};

std::vector<walk_record> walk_all(const std::vector<uint8_t>& bytes, padding_mode mode,
                                  walk_state* st) {
  mem_file f(bytes);
  flight_info info;
  read_init(f.get(), &info, FILE_TYPE_BINARY);
  walk_start(st, mode);
  std::vector<walk_record> out;
  walk_record rec;
  while (walk_next(f.get(), st, &rec)) {
    out.push_back(rec);
    if (rec.tag == TAG_END) break;
  }
  return out;
}

}  // namespace

TEST(RecordWalk, ReadInitLoadsTheTableAndKeepsThePosition) {
  std::vector<uint8_t> bytes(300, 0);
  for (size_t i = 0; i < 256; ++i) bytes[44 + i] = static_cast<uint8_t>(255 - i);
  mem_file f(bytes);
  std::fseek(f.get(), 7, SEEK_SET);
  flight_info info;
  std::memset(&info, 0x5A, sizeof info);
  read_init(f.get(), &info, FILE_TYPE_BINARY);
  EXPECT_EQ(std::ftell(f.get()), 7);
  EXPECT_EQ(decrypt[0], 255);
  EXPECT_EQ(decrypt[255], 0);
  EXPECT_STREQ(info.manufacturer, "???");
  EXPECT_EQ(info.class_index, 255);
  EXPECT_EQ(info.serial, 0);
  EXPECT_EQ(info.task_image[229], 0);

  // An IGC file leaves the table alone; a file shorter than 256 bytes gets zeros.
  mem_file igc(std::vector<uint8_t>(10, 'x'));
  read_init(igc.get(), &info, FILE_TYPE_IGC);
  EXPECT_EQ(decrypt[0], 255);
  read_init(igc.get(), &info, FILE_TYPE_BINARY);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(decrypt[i], 0) << i;
  EXPECT_EQ(std::fgetc(igc.get()), 'x');
}

TEST(RecordWalk, PayloadLengths) {
  uint8_t table[256] = {};
  table[0x55] = 17;
  table[TAG_ORIGIN] = 99;  // known tags never consult the table
  struct row {
    uint8_t tag;
    uint16_t length;
  };
  const row rows[] = {{0x00, 0},   {0x01, 1},  {0x3F, 63},  {0x40, 9},  {0x7F, 2}, {0x80, 9},
                      {0xA0, 12},  {0xBF, 10}, {0xC3, 10},  {0xF0, 66}, {0xF1, 9}, {0xF4, 9},
                      {0xF5, 22},  {0xF6, 9},  {0xF7, 229}, {0xF9, 6},  {0xFA, 5}, {0xFB, 4},
                      {0xFD, 118}, {0xFE, 4},  {0xFF, 4},   {0x55, 17}, {0xF2, 0}, {0xC0, 0}};
  for (const row& r : rows)
    EXPECT_EQ(record_payload_length(r.tag, 3, 2, table), r.length) << std::hex << int(r.tag);
  EXPECT_EQ(count_extensions(0x2001), 2);
  EXPECT_EQ(count_extensions(0xFFFF), 16);
  EXPECT_STREQ(extension_codes[13].code, "ENL");
  EXPECT_EQ(extension_codes[2].width, 5);
}

TEST(RecordWalk, WalkPaddingModesAndState) {
  flight_writer w;
  w.start(2);
  w.padding(3);
  w.fix_mask(0x0003);
  w.origin(86000, -100, 200);
  w.fix_offsets(true, 65535, -1, 32767, 10, 20);
  const int16_t ext[] = {1, 2};
  w.fix_extension(ext);
  w.k_mask(0x0001);
  const uint16_t k[] = {7};
  w.k_data(5, k);
  w.end();
  walk_state st;
  const auto skipped = walk_all(w.file(), padding_mode::skip_runs, &st);
  ASSERT_EQ(skipped.size(), 8u);
  EXPECT_EQ(skipped[1].tag, TAG_FIX_MASK);
  EXPECT_EQ(skipped[1].position, 13);  // the tag after the padding run
  EXPECT_EQ(skipped[4].length, 4);     // two fix extensions
  EXPECT_EQ(skipped[6].length, 3);     // offset byte and one K value
  EXPECT_EQ(st.fix.time, 151535);
  EXPECT_EQ(st.fix.latitude, -101);
  EXPECT_EQ(st.fix.longitude, 32967);
  EXPECT_EQ(st.fix.validity, 'A');
  EXPECT_EQ(st.fix.gnss_alt, 20);
  EXPECT_EQ(st.fix_ext_count, 2);
  EXPECT_EQ(st.k_ext_count, 1);

  const auto each = walk_all(w.file(), padding_mode::each_byte, &st);
  ASSERT_EQ(each.size(), 11u);
  for (size_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(each[i].tag, TAG_PADDING);
    EXPECT_EQ(each[i].length, 0);
    EXPECT_EQ(each[i].position, 9 + static_cast<long>(i));
  }
}

TEST(RecordWalk, CutRecordIsMarkedAndChangesNoState) {
  flight_writer w;
  w.origin(10, 20, 30);
  w.fix_mask(0x0001);
  std::vector<uint8_t> bytes = w.stream();
  bytes.resize(bytes.size() - 1);  // the mask record loses its last byte
  walk_state st;
  const auto recs = walk_all(bytes, padding_mode::skip_runs, &st);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_TRUE(recs[0].complete);
  EXPECT_FALSE(recs[1].complete);
  EXPECT_EQ(recs[1].got, 3);
  EXPECT_EQ(recs[1].bytes[4], 0);  // the unread byte is zero
  EXPECT_EQ(st.origin.longitude, 30);
  EXPECT_EQ(st.fix_ext_count, 0);
}

namespace {

// What a walk gives per record, for comparing two walks.
struct seen {
  uint8_t tag;
  uint16_t length, got;
  bool complete;
  long position;
  std::vector<uint8_t> bytes;  // tag and the payload bytes actually read
  fix_state fix;
  uint16_t fix_ext_count, k_ext_count;
  bool operator==(const seen& o) const {
    return tag == o.tag && length == o.length && got == o.got && complete == o.complete &&
           position == o.position && bytes == o.bytes && fix.time == o.fix.time &&
           fix.latitude == o.fix.latitude && fix.longitude == o.fix.longitude &&
           fix.validity == o.fix.validity && fix.gnss_alt == o.fix.gnss_alt &&
           fix_ext_count == o.fix_ext_count && k_ext_count == o.k_ext_count;
  }
};

seen seen_of(const uint8_t* bytes, uint8_t tag, uint16_t length, uint16_t got, bool complete,
             long position, const walk_state& st) {
  seen s{tag, length, got, complete, position, {}, st.fix, st.fix_ext_count, st.k_ext_count};
  s.bytes.assign(bytes, bytes + 1 + got);
  return s;
}

std::vector<seen> by_walk_next(const std::vector<uint8_t>& bytes, padding_mode mode, long* end) {
  mem_file f(bytes);
  walk_state st;
  walk_start(&st, mode);
  std::vector<seen> out;
  walk_record r;
  while (walk_next(f.get(), &st, &r))
    out.push_back(seen_of(r.bytes, r.tag, r.length, r.got, r.complete, r.position, st));
  *end = st.offset;
  return out;
}

std::vector<seen> by_walker(const std::vector<uint8_t>& bytes, padding_mode mode, size_t block,
                            long* end) {
  mem_file f(bytes);
  record_walker walk(f.get(), mode, 0, block);
  std::vector<seen> out;
  record_walker::record r;
  while (walk.next(&r)) {
    for (int i = r.got; i < r.length; ++i) EXPECT_EQ(r.bytes[1 + i], 0);  // the unread rest
    out.push_back(seen_of(r.bytes, r.tag, r.length, r.got, r.complete, r.position, walk.state()));
  }
  *end = walk.state().offset;
  return out;
}

std::vector<seen> by_memory_walker(const std::vector<uint8_t>& bytes, padding_mode mode,
                                   long* end) {
  memory_walker walk(bytes.data(), bytes.size(), decrypt, mode);
  std::vector<seen> out;
  record_walker::record r;
  while (walk.next(&r)) {
    for (int i = r.got; i < r.length; ++i) EXPECT_EQ(r.bytes[1 + i], 0);  // the rest not there
    out.push_back(seen_of(r.bytes, r.tag, r.length, r.got, r.complete, r.position, walk.state()));
  }
  *end = walk.state().offset;
  return out;
}

}  // namespace

// The block walk reads ahead in blocks and hands records out in place; it must give exactly
// the records, positions, cut records and state of the byte-by-byte walk, wherever block
// boundaries, padding runs and the end of the file fall.
TEST(RecordWalk, BlockWalkAgreesWithTheByteWalk) {
  sample_options o;
  o.duration_s = 90;
  o.k_interval_s = 7;
  std::vector<uint8_t> bytes = generate_sample_flight(o).stream;  // style none: every kind
  flight_writer w;
  w.padding(700);  // a run longer than a block
  const uint8_t payload[255] = {1, 2, 3};
  w.unknown(0x55, payload);  // the longest record
  w.fix_mask(0);             // fix records without extension records
  w.fix(false, 100, 1, 2, 3, 4);
  w.padding(3);
  bytes.insert(bytes.end(), w.stream().begin(), w.stream().end());
  decrypt[0x55] = 255;  // the walks read the table as read_init left it

  const auto agree = [&](size_t cut, padding_mode mode, size_t block) {
    const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    long end_a = -1, end_b = -1;
    const auto a = by_walk_next(part, mode, &end_a);
    const auto b = by_walker(part, mode, block, &end_b);
    ASSERT_EQ(a.size(), b.size()) << cut << " " << block;
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << cut << " record " << i;
    ASSERT_EQ(end_a, end_b) << cut;
  };
  for (const padding_mode mode : {padding_mode::skip_runs, padding_mode::each_byte}) {
    // Block boundaries at every offset within a record.
    for (size_t block = 512; block < 512 + 300; ++block) agree(bytes.size(), mode, block);
    // Every length from a few hundred bytes before the end of the stream, and a sample of
    // shorter cuts, so that the end of the file falls inside every kind of record.
    for (const size_t block : {size_t{512}, record_walker::kDefaultBlock})
      for (size_t cut = 0; cut <= bytes.size(); cut += cut + 400 < bytes.size() ? 37u : 1u)
        agree(cut, mode, block);
  }
}

// The walk over a stream in memory gives the records, positions, cut records and state of the
// byte-by-byte walk too, with the table it is given; without one, unknown records are the tag
// alone.
TEST(RecordWalk, MemoryWalkAgreesWithTheByteWalk) {
  sample_options o;
  o.duration_s = 90;
  o.k_interval_s = 7;
  std::vector<uint8_t> bytes = generate_sample_flight(o).stream;
  flight_writer w;
  w.padding(5);
  const uint8_t payload[255] = {1, 2, 3};
  w.unknown(0x55, payload);
  w.padding(2);
  bytes.insert(bytes.end(), w.stream().begin(), w.stream().end());
  decrypt[0x55] = 255;
  for (const padding_mode mode : {padding_mode::skip_runs, padding_mode::each_byte}) {
    // From 1 byte on: the test file of no bytes holds one zero byte (fmemopen needs one).
    for (size_t cut = 1; cut <= bytes.size(); cut += cut + 400 < bytes.size() ? 29u : 1u) {
      const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
      long end_a = -1, end_b = -1;
      const auto a = by_walk_next(part, mode, &end_a);
      const auto b = by_memory_walker(part, mode, &end_b);
      ASSERT_EQ(a.size(), b.size()) << cut;
      for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << cut << " record " << i;
      ASSERT_EQ(end_a, end_b) << cut;
    }
  }
  memory_walker no_table(w.stream().data() + 5, 3, nullptr, padding_mode::each_byte);
  record_walker::record r;
  ASSERT_TRUE(no_table.next(&r));
  EXPECT_EQ(r.tag, 0x55);
  EXPECT_EQ(r.length, 0);
  EXPECT_TRUE(r.complete);
}
