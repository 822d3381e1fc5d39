// The steps of the interactive download against a scripted recorder on an in-memory line: a
// range read block by block with its tries announced, the decrypt table, and a range the
// recorder will not select.
#include "data/download_steps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "link/protocol.h"
#include "unit/fake_recorder.h"

namespace {

using Bytes = data_records::Bytes;
using announcement = std::tuple<download_piece, uint16_t, int>;

class DownloadSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    wire.set_peer([this](uint8_t b, memory_line& l) { rec.on_byte(b, l); });
    link_set_line(&wire);
    block = buffer.data();
    now.announce = [this](download_piece piece, uint16_t number, int attempt) {
      announced.emplace_back(piece, number, attempt);
    };
    file = std::tmpfile();
    ASSERT_NE(file, nullptr);
  }
  void TearDown() override {
    std::fclose(file);
    block = nullptr;
    hotmode = 0;
    link_set_line(nullptr);
  }

  Bytes written() {
    std::fflush(file);
    std::rewind(file);
    Bytes bytes;
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(uint8_t(c));
    return bytes;
  }

  FakeRecorder rec;
  memory_line wire;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(BLOCK_SIZE);
  download_state now;
  std::vector<announcement> announced;
  FILE* file = nullptr;
};

constexpr int32_t kStart = 8 * kPageSize;  // page 8, offset 0

// A block whose first answer breaks is asked for again; the file gets each block once, in
// order, then the table, and every try is announced with the flight's block number.
TEST_F(DownloadSteps, ARangeIsReadBlockByBlockWithItsTriesAnnouncedThenTheTable) {
  rec.sizes[0] = 100;
  rec.sizes[1] = 50;
  rec.corrupt_answer = 1;  // block 1's first answer
  ASSERT_EQ(download::download_range(now, kStart, kStart + 150, file), link_result::ok);
  ASSERT_EQ(download::download_check_block(now, file), link_result::ok);

  Bytes want = rec.block_data(0);
  const Bytes second = rec.block_data(1), table = rec.decrypt();
  want.insert(want.end(), second.begin(), second.end());
  want.insert(want.end(), table.begin(), table.end());
  EXPECT_EQ(written(), want);
  EXPECT_EQ(announced, (std::vector<announcement>{{download_piece::data_block, 1, 0},
                                                  {download_piece::data_block, 2, 0},
                                                  {download_piece::data_block, 2, 1},
                                                  {download_piece::check_block, 1, 0}}));
  EXPECT_EQ(now.flight_block, 3);
  EXPECT_EQ(now.bar_begin, 150.0f);
  EXPECT_EQ(rec.descriptors(), (std::vector<Bytes>{{0, 0, 8, 150, 0, 8}}));
  EXPECT_EQ(rec.commands(), (std::vector<uint8_t>{CMD_SELECT, CMD_SIZES, CMD_BLOCK, CMD_BLOCK + 1,
                                                  CMD_BLOCK + 1, CMD_DECRYPT}));
}

// A range the recorder does not acknowledge is asked for three times, then given up with
// nothing written and no block asked for.
TEST_F(DownloadSteps, ARangeTheRecorderRefusesIsAskedForThreeTimes) {
  rec.sizes[0] = 100;
  rec.refused = {0, 0, 8, 100, 0, 8};
  EXPECT_EQ(download::download_range(now, kStart, kStart + 100, file), link_result::checksum);
  EXPECT_EQ(rec.descriptors(), std::vector<Bytes>(3, rec.refused));
  EXPECT_EQ(rec.commands(), std::vector<uint8_t>(3, CMD_SELECT));
  EXPECT_TRUE(written().empty());
  EXPECT_TRUE(announced.empty());
}

}  // namespace
