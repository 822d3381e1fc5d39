// The arithmetic of the interactive download: a flight's place in the page ring, its ranges,
// their descriptors and the block list of a range.
#include "data/download_plan.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "unit/data_records.h"

using data_records::directory_record;
using download_plan::page_range;

namespace {

// A directory record with the given start and end page/offset words.
directory_record span(int start_page, int start_offset, int end_page, int end_offset) {
  return directory_record().span(uint16_t(start_page), uint16_t(start_offset), uint16_t(end_page),
                                 uint16_t(end_offset));
}

using Descriptor = std::array<uint8_t, 6>;

struct SpanCase {
  const char* what;
  int sp, so, ep, eo;
  std::vector<page_range> ranges;
  std::vector<Descriptor> descriptors;
};

}  // namespace

TEST(DownloadPlan, FlightIsReadInSharedBoundaryPiecesWithPagesFoldedIntoTheRing) {
  const memory_layout layout{0, 8, 0x8000, 15};
  const SpanCase cases[] = {
      {"wraps from page 15 to page 8 in one range",
       15,
       30000,
       8,
       100,
       {{521520, 524388}},
       {{0x30, 0x75, 15, 100, 0, 8}}},
      {"inside one page, two ranges",
       8,
       0,
       8,
       16000,
       {{262144, 270336}, {270336, 278144}},
       {{0, 0, 8, 0x00, 0x20, 8}, {0x00, 0x20, 8, 0x80, 0x3E, 8}}},
      {"exactly one range", 9, 100, 9, 8292, {{295012, 303204}}, {{100, 0, 9, 0x64, 0x20, 9}}},
      {"empty flight is still one range", 10, 5, 10, 5, {{327685, 327685}}, {{5, 0, 10, 5, 0, 10}}},
      {"crosses a page boundary",
       9,
       30000,
       10,
       1000,
       {{324912, 328680}},
       {{0x30, 0x75, 9, 0xE8, 0x03, 10}}},
      {"wraps across three ranges",
       15,
       20000,
       8,
       5000,
       {{511520, 519712}, {519712, 527904}, {527904, 529288}},
       {{0x20, 0x4E, 15, 0x20, 0x6E, 15},
        {0x20, 0x6E, 15, 0x20, 0x0E, 8},
        {0x20, 0x0E, 8, 0x88, 0x13, 8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = span(c.sp, c.so, c.ep, c.eo);
    int32_t start = -1, end = -1;
    ASSERT_TRUE(download_plan::flight_span(r.data(), layout, &start, &end));
    const auto ranges = download_plan::flight_ranges(start, end);
    EXPECT_EQ(ranges, c.ranges);
    ASSERT_EQ(ranges.size(), c.descriptors.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
      Descriptor d{};
      download_plan::range_descriptor(ranges[i], layout, d.data());
      EXPECT_EQ(d, c.descriptors[i]) << "range " << i;
    }
  }
}

TEST(DownloadPlan, AddressesOutsideTheRingAreRefused) {
  struct Case {
    const char* what;
    memory_layout layout;
    directory_record rec;
  };
  const Case cases[] = {
      {"first page above last", {0, 15, 0x8000, 8}, span(9, 0, 10, 0)},
      {"flight longer than the ring", {0, 8, 0x8000, 15}, span(0, 0, 20, 0)},
      {"page numbers beyond 32-bit addresses", {0, 0, 0x8000, 255}, span(65535, 65535, 65535, 0)},
  };
  for (const auto& c : cases) {
    int32_t start = 0, end = 0;
    EXPECT_FALSE(download_plan::flight_span(c.rec.data(), c.layout, &start, &end)) << c.what;
  }
  // The whole ring is still a flight.
  int32_t start = 0, end = 0;
  const auto whole = span(8, 0, 7, 32767);
  EXPECT_TRUE(
      download_plan::flight_span(whole.data(), memory_layout{0, 8, 0x8000, 15}, &start, &end));
}

TEST(DownloadPlan, BlockCountStopsAtTheFirstEmptySizeAndRefusesBlocksThatCannotBeRight) {
  struct Case {
    const char* what;
    std::vector<uint16_t> sizes;
    int32_t range_length;
    int count;
  };
  const std::vector<uint16_t> sixteen(16, 512);
  const Case cases[] = {
      {"two blocks", {4000, 2000, 0, 7}, 6000, 2},
      {"fewer bytes than the range with an end mark", {4000, 0}, 8192, 1},
      {"block 0 is asked for even when empty", {0, 0}, 0, 1},
      {"an empty block 0 does not end the list", {0, 5, 0}, 5, 2},
      {"sixteen blocks carrying the range", sixteen, 8192, 16},
      {"sixteen blocks short of the range", sixteen, 8193, -3},
      {"largest block that fits", {32768}, 8192, 1},
      {"oversized block", {100, 32769}, 8192, -3},
      {"oversized size after the end is not asked for", {100, 0, 40000}, 8192, 1},
  };
  for (const auto& c : cases) {
    uint8_t answer[32] = {};
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      answer[2 * i] = uint8_t(c.sizes[i] >> 8);
      answer[2 * i + 1] = uint8_t(c.sizes[i]);
    }
    uint16_t sizes[download_plan::kMaxBlocks] = {};
    // -3 stands for a list that cannot be right (link_result::broken).
    int count = 0;
    const link_result r = download_plan::block_count(answer, c.range_length, sizes, &count);
    EXPECT_EQ(r == link_result::ok       ? count
              : r == link_result::broken ? -3
                                         : -99,
              c.count)
        << c.what;
    if (c.count > 0) {
      EXPECT_EQ(sizes[0], c.sizes[0]) << c.what;
    }
  }
}
