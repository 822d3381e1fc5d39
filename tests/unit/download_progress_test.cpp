// The progress the downloads show while a block comes in: the batch's dots and the window's
// bar, both over the link's receive on an in-memory line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/filout.h"
#include "data/download_steps.h"
#include "link/protocol.h"
#include "link_blocks.h"
#include "memory_line.h"

namespace {

// Captures what is printed to filout.
class Output {
 public:
  Output() : saved_(filout), file_(std::tmpfile()) { filout = file_; }
  ~Output() {
    filout = saved_;
    std::fclose(file_);
  }
  std::string text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string s;
    for (int c; (c = std::fgetc(file_)) != EOF;) s += static_cast<char>(c);
    return s;
  }

 private:
  FILE* saved_;
  FILE* file_;
};

class DownloadProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    link_set_line(&line);
    block = buffer.data();
  }
  void TearDown() override {
    block = nullptr;
    link_set_line(nullptr);
  }
  memory_line line;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(BLOCK_SIZE);
};

TEST_F(DownloadProgress, BatchDotsComeAtTheirInterval) {
  struct Case {
    uint16_t count;
    size_t dots;  // after every (count / 20)-th of the count + 1 bytes
  } cases[] = {{95, 24}, {32, 33}, {256, 21}, {19, 0}};
  for (const Case& c : cases) {
    line.answer(with_checksum(sample(c.count)), 0, 1);
    Output out;
    EXPECT_EQ(receive_block(block_buffer(), c.count, batch_dots(c.count)), link_result::ok);
    EXPECT_EQ(out.text(), std::string(c.dots, '.')) << c.count;
  }
}

// A data block of the window's download draws the bar at row 6 from where the download stands,
// ending at the bytes it received; the block sizes draw none.
TEST_F(DownloadProgress, WindowBarFollowsTheBlock) {
  std::vector<std::pair<uint8_t, float>> bars;
  download_state now;
  now.bar = [&](uint8_t row, float f) { bars.emplace_back(row, f); };
  const std::vector<uint8_t> data = sample(256);
  uint8_t last = 0;
  line.set_peer([&](uint8_t b, memory_line& self) {
    if (last == STX && b == CMD_SIZES) {
      std::vector<uint8_t> sizes(kSizesLength, 0);
      sizes[0] = 0x01;  // 256 bytes, big-endian
      self.answer(with_checksum(sizes), 5);
    } else if (last == STX && b == CMD_BLOCK) {
      self.answer(with_checksum(data), 5, 1);
    }
    last = b;
  });
  now.bar_begin = 1000;
  now.bar_size = 2000;
  FILE* file = std::tmpfile();
  int32_t fetched = 0;
  bool more = false;
  fetch_stop stop;
  EXPECT_EQ(download::fetch_range(now, 256, file, fetch_style{}, &fetched, &more, &stop),
            link_result::ok);
  std::fclose(file);
  EXPECT_EQ(fetched, 256);
  ASSERT_FALSE(bars.empty());
  for (const auto& [row, f] : bars) EXPECT_EQ(row, 6);
  EXPECT_FLOAT_EQ(bars.front().second, 1000.0f / 2000.0f);
  EXPECT_FLOAT_EQ(bars.back().second, (257.0f + 1000.0f) / 2000.0f);
  for (size_t i = 1; i < bars.size(); ++i) EXPECT_GE(bars[i].second, bars[i - 1].second);
}

}  // namespace
