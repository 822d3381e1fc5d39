#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "common/filout.h"
#include "format/crc8.h"
#include "link/keep_alive.h"
#include "link/protocol.h"
#include "memory_line.h"

namespace {

using std::chrono::milliseconds;

std::vector<uint8_t> with_checksum(std::vector<uint8_t> data) {
  uint8_t reg = 0xFF;
  crc_calc(&reg, data.data(), static_cast<uint16_t>(data.size()));
  data.push_back(reg);
  return data;
}

std::vector<uint8_t> sample(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 37 + 11);
  return v;
}

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_set_line(&line);
    block = buffer.data();
    hotmode = 0;
  }
  void TearDown() override {
    oldtime();
    hotmode = 0;
    block = nullptr;
    link_set_bar(nullptr);
    link_set_line(nullptr);
  }
  memory_line line;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(BLOCK_SIZE);
};

// Captures what the link prints to filout.
class Output {
 public:
  Output() : saved_(filout), file_(tmpfile()) { filout = file_; }
  ~Output() {
    filout = saved_;
    fclose(file_);
  }
  std::string text() {
    fflush(file_);
    rewind(file_);
    std::string s;
    for (int c; (c = fgetc(file_)) != EOF;) s += static_cast<char>(c);
    return s;
  }

 private:
  FILE* saved_;
  FILE* file_;
};

TEST_F(LinkTest, ReceiveBlockAcceptsAndPrintsDotsAtItsInterval) {
  struct Case {
    uint16_t count;
    size_t dots;  // after every (count / 20)-th of the count + 1 bytes
  } cases[] = {{95, 24}, {32, 33}, {256, 21}, {19, 0}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> wire = with_checksum(sample(c.count));
    line.answer(wire);
    Output out;
    std::vector<uint8_t> dest(c.count + 1u);
    EXPECT_EQ(receive_block(dest.data(), c.count), 1) << c.count;
    EXPECT_EQ(dest, wire);
    EXPECT_EQ(out.text(), std::string(c.dots, '.')) << c.count;
  }
}

TEST_F(LinkTest, ReceiveBlockRefusesDamagedOrShortBlocks) {
  struct Case {
    const char* what;
    size_t flip_at;  // index of the byte whose bit 0 is flipped; SIZE_MAX for none
    size_t drop;     // bytes missing at the end
  } cases[] = {{"data bit", 10, 0},
               {"checksum bit", 95, 0},
               {"last byte missing", SIZE_MAX, 1},
               {"nothing at all", SIZE_MAX, 96}};
  for (const Case& c : cases) {
    std::vector<uint8_t> wire = with_checksum(sample(95));
    if (c.flip_at != SIZE_MAX) wire[c.flip_at] ^= 1;
    wire.resize(wire.size() - c.drop);
    if (!wire.empty()) line.answer(wire);
    Output out;
    std::vector<uint8_t> dest(96);
    EXPECT_EQ(receive_block(dest.data(), 95), 0) << c.what;
    line.clear();
  }
}

TEST_F(LinkTest, LongerAnswerThanAskedForStaysOutsideTheBuffer) {
  const std::vector<uint8_t> wire = with_checksum(sample(32));
  std::vector<uint8_t> flood = wire;
  flood.resize(500, 0xEE);
  line.answer(flood);
  std::vector<uint8_t> dest(40, 0x77);
  Output out;
  EXPECT_EQ(receive_block(dest.data(), 32), 1);
  EXPECT_TRUE(std::equal(wire.begin(), wire.end(), dest.begin()));
  EXPECT_EQ(dest[33], 0x77) << "written past count + 1";
  EXPECT_EQ(line.available(), 500 - 33);
}

TEST_F(LinkTest, ReceiveBlockBarResults) {
  std::vector<float> bars;
  static std::vector<float>* sink;
  sink = &bars;
  link_set_bar([](uint8_t row, float f) {
    EXPECT_EQ(row, 6);
    sink->push_back(f);
  });
  const std::vector<uint8_t> good = with_checksum(sample(256));
  std::vector<uint8_t> bad = good;
  bad[3] ^= 0x80;

  line.answer(good);
  EXPECT_EQ(receive_block_bar(6, 256, 1000.0f, 2000.0f, 1), 256);
  EXPECT_TRUE(std::equal(good.begin(), good.end(), block));
  ASSERT_FALSE(bars.empty());
  EXPECT_FLOAT_EQ(bars.back(), (257.0f + 1000.0f) / 2000.0f);

  line.answer(bad);
  EXPECT_EQ(receive_block_bar(6, 256, 0, 0, 0), -2);

  // Half an answer, 2 ms apart: -3 about 100 ms after its last byte.
  line.answer(std::vector<uint8_t>(good.begin(), good.begin() + 128), 0, 2);
  auto t0 = line.elapsed();
  EXPECT_EQ(receive_block_bar(6, 256, 0, 0, 0), -3);
  EXPECT_NEAR(double((line.elapsed() - t0 - milliseconds(127 * 2)).count()), 100, 2);

  // No answer at all: 0 after the same patience.
  t0 = line.elapsed();
  EXPECT_EQ(receive_block_bar(6, 256, 0, 0, 0), 0);
  EXPECT_NEAR(double((line.elapsed() - t0).count()), 100, 2);

  // An answer that starts later than that is not waited for.
  line.answer(good, 120);
  EXPECT_EQ(receive_block_bar(6, 256, 0, 0, 0), 0);
  line.quiet();

  // Sizes the buffer cannot hold are refused before any byte is taken.
  EXPECT_EQ(receive_block_bar(6, 40000, 0, 0, 0), -2);
}

TEST_F(LinkTest, SlowRecorderWithinPatienceStillDelivers) {
  const std::vector<uint8_t> wire = with_checksum(sample(32));
  line.answer(wire, 90, 95);
  EXPECT_EQ(receive_block_bar(4, 32, 0, 0, 0), 32);
}

TEST_F(LinkTest, SendBlockAddsTheChecksumAndWaitsForTheRingToEmpty) {
  const std::vector<uint8_t> data = sample(250);
  send_block(data.data(), 250);
  EXPECT_EQ(line.sent(), with_checksum(data));
  line.forget_sent();

  std::vector<float> bars;
  static std::vector<float>* sink;
  sink = &bars;
  link_set_bar([](uint8_t, float f) { sink->push_back(f); });
  std::copy(data.begin(), data.end(), block);
  send_block_bar(4, 250, 1);
  EXPECT_EQ(line.sent(), with_checksum(data));
  EXPECT_EQ(bars, (std::vector<float>{0.0f, 0.4f, 0.8f, 1.0f}));
}

TEST_F(LinkTest, StartSynLeavesOnlyTheAnswerToTheThirdSyn) {
  line.set_peer([](uint8_t b, memory_line& self) {
    if (b == SYN) self.answer({ACK}, 5);
  });
  hotmode = 1;
  start_syn();
  EXPECT_EQ(hotmode.load(), 0);
  ASSERT_EQ(line.available(), 1);
  EXPECT_EQ(line.get(), ACK);
  EXPECT_EQ(line.sent_timed(),
            (std::vector<memory_line::sent_byte>{
                {SYN, milliseconds(0)}, {SYN, milliseconds(100)}, {SYN, milliseconds(200)}}));
  EXPECT_EQ(line.elapsed(), milliseconds(300));
}

TEST_F(LinkTest, WaitDataAndWakeLoggerGiveUpAfterTwoSecondsEach) {
  wait_data();
  EXPECT_EQ(line.elapsed(), milliseconds(2000));
  hotmode = 1;
  wake_logger();
  EXPECT_EQ(line.elapsed(), milliseconds(6000));
  EXPECT_EQ(hotmode.load(), 1) << "wake_logger leaves the keep-alive alone";
  EXPECT_EQ(line.sent(), (std::vector<uint8_t>{SYN, SYN}));

  line.answer({ACK});  // a byte already there ends the wait at once
  wait_data();
  EXPECT_EQ(line.elapsed(), milliseconds(6000));
}

TEST_F(LinkTest, SelectFlightSendsTheDescriptorAndNeedsBothAcks) {
  const std::vector<uint8_t> descriptor = {0x30, 0x75, 15, 0x64, 0x00, 8};
  enum class Peer { accepts, refuses, silent };
  for (Peer peer : {Peer::accepts, Peer::refuses, Peer::silent}) {
    std::vector<uint8_t> command;
    int result;
    line.set_peer([&](uint8_t b, memory_line& self) {
      if (peer == Peer::silent) return;
      if (b == SYN && command.empty()) {
        self.answer({ACK}, 10);
        return;
      }
      command.push_back(b);
      if (command.size() == 9 && peer == Peer::accepts) self.answer({ACK}, 50);
    });
    hotmode = 0;
    result = select_flight(descriptor.data());
    EXPECT_EQ(result, peer == Peer::accepts ? 1 : 0) << static_cast<int>(peer);
    EXPECT_EQ(hotmode.load(), 1);
    if (peer != Peer::silent) {
      std::vector<uint8_t> expect = {STX, CMD_SELECT};
      const std::vector<uint8_t> payload = with_checksum(descriptor);
      expect.insert(expect.end(), payload.begin(), payload.end());
      EXPECT_EQ(command, expect);
    }
    line.clear();
  }
}

TEST_F(LinkTest, KeepAliveSendsSynEvery18TicksOnlyWhileHot) {
  hotmode = 1;
  for (int i = 0; i < 18 * 3; ++i) time_synchro();
  hotmode = 0;
  for (int i = 0; i < 18 * 3; ++i) time_synchro();
  EXPECT_EQ(line.sent(), (std::vector<uint8_t>{SYN, SYN, SYN}));
}

TEST_F(LinkTest, KeepAliveTimerCadenceAndStartSynStopsIt) {
  TimeSynchro timer;
  ASSERT_TRUE(line.wait_for_timer());
  hotmode = 1;
  line.advance(milliseconds(3300));
  const std::vector<memory_line::sent_byte> arrivals = line.sent_timed();
  ASSERT_GE(arrivals.size(), 3u);
  for (size_t i = 1; i < arrivals.size(); ++i) {
    EXPECT_EQ(arrivals[i].byte, SYN);
    EXPECT_NEAR(double((arrivals[i].at - arrivals[i - 1].at).count()), 18 * 1000 / 18.2, 1.0);
  }
  line.forget_sent();
  start_syn();
  line.advance(milliseconds(1500));
  EXPECT_EQ(line.sent(), (std::vector<uint8_t>{SYN, SYN, SYN}))
      << "keep-alive went on after start_syn";
  oldtime();
  timer.stop();  // a second stop does nothing
}

// The timer goes with the scope that owns it: no SYN after its end, and a new one ticks.
TEST_F(LinkTest, KeepAliveTimerEndsWithItsScope) {
  hotmode = 1;
  {
    const TimeSynchro timer;
    ASSERT_TRUE(line.wait_for_timer());
  }
  line.advance(milliseconds(1500));
  EXPECT_TRUE(line.sent().empty()) << "the timer outlived its owner";
  const TimeSynchro timer;
  ASSERT_TRUE(line.wait_for_timer());
  line.advance(milliseconds(1000));
  EXPECT_EQ(line.sent(), std::vector<uint8_t>{SYN});
}

}  // namespace
