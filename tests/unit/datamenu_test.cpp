#include "data/datamenu.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using datamenu::Range;

namespace {

// A directory record with the given start and end page/offset words (big-endian).
std::array<uint8_t, 95> record(int start_page, int start_offset, int end_page, int end_offset) {
  std::array<uint8_t, 95> r{};
  auto put = [&](int at, int v) {
    r[at] = uint8_t(v >> 8);
    r[at + 1] = uint8_t(v);
  };
  put(1, start_offset);
  put(3, start_page);
  put(5, end_offset);
  put(7, end_page);
  return r;
}

using Descriptor = std::array<uint8_t, 6>;

struct SpanCase {
  const char* what;
  int sp, so, ep, eo;
  std::vector<Range> ranges;
  std::vector<Descriptor> descriptors;
};

}  // namespace

TEST(DatamenuRanges, FlightIsReadInSharedBoundaryPiecesWithPagesFoldedIntoTheRing) {
  const MemInfo layout{0, 8, 0x8000, 15};
  const SpanCase cases[] = {
      {"wraps from page 15 to page 8 in one range", 15, 30000, 8, 100,
       {{521520, 524388}},
       {{0x30, 0x75, 15, 100, 0, 8}}},
      {"inside one page, two ranges", 8, 0, 8, 16000,
       {{262144, 270336}, {270336, 278144}},
       {{0, 0, 8, 0x00, 0x20, 8}, {0x00, 0x20, 8, 0x80, 0x3E, 8}}},
      {"exactly one range", 9, 100, 9, 8292, {{295012, 303204}}, {{100, 0, 9, 0x64, 0x20, 9}}},
      {"empty flight is still one range", 10, 5, 10, 5, {{327685, 327685}},
       {{5, 0, 10, 5, 0, 10}}},
      {"crosses a page boundary", 9, 30000, 10, 1000,
       {{324912, 328680}},
       {{0x30, 0x75, 9, 0xE8, 0x03, 10}}},
      {"wraps across three ranges", 15, 20000, 8, 5000,
       {{511520, 519712}, {519712, 527904}, {527904, 529288}},
       {{0x20, 0x4E, 15, 0x20, 0x6E, 15},
        {0x20, 0x6E, 15, 0x20, 0x0E, 8},
        {0x20, 0x0E, 8, 0x88, 0x13, 8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = record(c.sp, c.so, c.ep, c.eo);
    int32_t start = -1, end = -1;
    ASSERT_TRUE(datamenu::flight_span(r.data(), layout, &start, &end));
    const auto ranges = datamenu::flight_ranges(start, end);
    EXPECT_EQ(ranges, c.ranges);
    ASSERT_EQ(ranges.size(), c.descriptors.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
      Descriptor d{};
      datamenu::range_descriptor(ranges[i], layout, d.data());
      EXPECT_EQ(d, c.descriptors[i]) << "range " << i;
    }
  }
}

TEST(DatamenuRanges, AddressesOutsideTheRingAreRefused) {
  struct Case {
    const char* what;
    MemInfo layout;
    std::array<uint8_t, 95> rec;
  };
  const Case cases[] = {
      {"first page above last", {0, 15, 0x8000, 8}, record(9, 0, 10, 0)},
      {"flight longer than the ring", {0, 8, 0x8000, 15}, record(0, 0, 20, 0)},
      {"page numbers beyond 32-bit addresses", {0, 0, 0x8000, 255}, record(65535, 65535, 65535, 0)},
  };
  for (const auto& c : cases) {
    int32_t start = 0, end = 0;
    EXPECT_FALSE(datamenu::flight_span(c.rec.data(), c.layout, &start, &end)) << c.what;
  }
  // The whole ring is still a flight.
  int32_t start = 0, end = 0;
  const auto whole = record(8, 0, 7, 32767);
  EXPECT_TRUE(datamenu::flight_span(whole.data(), MemInfo{0, 8, 0x8000, 15}, &start, &end));
}

TEST(DatamenuRanges, BlockCountStopsAtTheFirstEmptySizeAndRefusesOversizedBlocks) {
  struct Case {
    const char* what;
    std::vector<uint16_t> sizes;
    int count;
  };
  const Case cases[] = {
      {"two blocks", {4000, 2000, 0, 7}, 2},
      {"block 0 is asked for even when empty", {0, 0}, 1},
      {"an empty block 0 does not end the list", {0, 5, 0}, 2},
      {"sixteen blocks at most",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 16},
      {"largest block that fits", {32768}, 1},
      {"oversized block", {100, 32769}, -3},
      {"oversized size after the end is not asked for", {100, 0, 40000}, 1},
  };
  for (const auto& c : cases) {
    uint8_t answer[32] = {};
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      answer[2 * i] = uint8_t(c.sizes[i] >> 8);
      answer[2 * i + 1] = uint8_t(c.sizes[i]);
    }
    uint16_t sizes[datamenu::kMaxBlocks] = {};
    EXPECT_EQ(datamenu::block_count(answer, sizes), c.count) << c.what;
    if (c.count > 0) {
      EXPECT_EQ(sizes[0], c.sizes[0]) << c.what;
    }
  }
}
