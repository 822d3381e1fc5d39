#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "link/keep_alive.h"
#include "link/protocol.h"
#include "unit/link_blocks.h"
#include "unit/memory_line.h"

namespace {

using std::chrono::milliseconds;

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_set_line(&line);
    hotmode = 0;
  }
  void TearDown() override {
    oldtime();
    hotmode = 0;
    link_set_line(nullptr);
  }
  memory_line line;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(BLOCK_SIZE);
};

// What a receive reported to its progress callback.
struct Progress {
  std::vector<std::pair<receive_step, uint32_t>> steps;
  receive_progress callback() {
    return [this](receive_step step, uint32_t received) { steps.emplace_back(step, received); };
  }
  size_t count(receive_step step) const {
    size_t n = 0;
    for (const auto& s : steps) n += s.first == step;
    return n;
  }
};

TEST_F(LinkTest, ReceiveBlockAcceptsAndReportsEveryByteAndPass) {
  const std::vector<uint8_t> wire = with_checksum(sample(256));
  // Half the block at once, the rest 5 ms later: two passes take bytes, the ones between wait.
  line.answer(std::vector<uint8_t>(wire.begin(), wire.begin() + 128));
  line.answer(std::vector<uint8_t>(wire.begin() + 128, wire.end()), 5);
  Progress p;
  std::vector<uint8_t> dest(257);
  EXPECT_EQ(receive_block(dest, 256, p.callback()), link_result::ok);
  EXPECT_EQ(dest, wire);
  ASSERT_EQ(p.count(receive_step::byte_taken), 257u);
  EXPECT_EQ(p.count(receive_step::accepted), 1u);
  EXPECT_EQ(p.steps.front(), std::make_pair(receive_step::polling, 0u));
  EXPECT_EQ(p.steps.back(), std::make_pair(receive_step::accepted, 257u));
  uint32_t taken = 0;
  for (const auto& [step, received] : p.steps) {
    if (step == receive_step::byte_taken) {
      EXPECT_EQ(received, ++taken);
    } else if (step == receive_step::polling) {
      EXPECT_EQ(received, taken);
    }
  }
  EXPECT_EQ(p.count(receive_step::polling), 6u) << "one pass takes the first half, then 5 ms";
}

TEST_F(LinkTest, ReceiveBlockResults) {
  const std::vector<uint8_t> good = with_checksum(sample(95));
  struct Case {
    const char* what;
    size_t flip_at;  // index of the byte whose bit 0 is flipped; SIZE_MAX for none
    size_t drop;     // bytes missing at the end
    link_result result;
  } cases[] = {{"data bit", 10, 0, link_result::checksum},
               {"checksum bit", 95, 0, link_result::checksum},
               {"last byte missing", SIZE_MAX, 1, link_result::broken},
               {"nothing at all", SIZE_MAX, 96, link_result::nothing_came}};
  for (const Case& c : cases) {
    std::vector<uint8_t> wire = good;
    if (c.flip_at != SIZE_MAX) wire[c.flip_at] ^= 1;
    wire.resize(wire.size() - c.drop);
    line.answer(wire);
    Progress p;
    std::vector<uint8_t> dest(96);
    EXPECT_EQ(receive_block(dest, 95, p.callback()), c.result) << c.what;
    EXPECT_EQ(p.count(receive_step::accepted), 0u) << c.what;
    line.clear();
  }

  // Half an answer, 2 ms apart: broken about 100 ms after its last byte.
  std::vector<uint8_t> dest(96);
  line.answer(std::vector<uint8_t>(good.begin(), good.begin() + 48), 0, 2);
  auto t0 = line.elapsed();
  EXPECT_EQ(receive_block(dest, 95), link_result::broken);
  EXPECT_NEAR(double((line.elapsed() - t0 - milliseconds(47 * 2)).count()), 100, 2);

  // No answer at all: nothing_came after the same patience.
  t0 = line.elapsed();
  EXPECT_EQ(receive_block(dest, 95), link_result::nothing_came);
  EXPECT_NEAR(double((line.elapsed() - t0).count()), 100, 2);

  // An answer that starts later than that is not waited for.
  line.answer(good, 120);
  EXPECT_EQ(receive_block(dest, 95), link_result::nothing_came);
  line.quiet();
}

TEST_F(LinkTest, ABufferTooSmallIsTheCallersMistake) {
  const std::vector<uint8_t> wire = with_checksum(sample(32));
  line.answer(wire);
  std::vector<uint8_t> dest(32);  // no room for the checksum
  EXPECT_EQ(receive_block(dest, 32), link_result::bad_argument);
  EXPECT_EQ(receive_block({}, 0), link_result::bad_argument);
  EXPECT_EQ(receive_block(buffer, 40000), link_result::bad_argument);
  EXPECT_EQ(line.available(), 33) << "no byte taken";
  EXPECT_EQ(line.elapsed(), milliseconds(0)) << "no wait";
}

TEST_F(LinkTest, LongerAnswerThanAskedForStaysOutsideTheBuffer) {
  const std::vector<uint8_t> wire = with_checksum(sample(32));
  std::vector<uint8_t> flood = wire;
  flood.resize(500, 0xEE);
  line.answer(flood);
  std::vector<uint8_t> dest(40, 0x77);
  EXPECT_EQ(receive_block(dest, 32), link_result::ok);
  EXPECT_TRUE(std::equal(wire.begin(), wire.end(), dest.begin()));
  EXPECT_EQ(dest[33], 0x77) << "written past count + 1";
  EXPECT_EQ(line.available(), 500 - 33);
}

TEST_F(LinkTest, SlowRecorderWithinPatienceStillDelivers) {
  const std::vector<uint8_t> wire = with_checksum(sample(32));
  line.answer(wire, 90, 95);
  EXPECT_EQ(receive_block(buffer, 32), link_result::ok);
}

// A late answer is drained until the line has been quiet for a second, a peer that never
// stops until the limit; the keep-alive is off meanwhile and comes back as it was.
TEST_F(LinkTest, DrainLineWaitsForQuietOrGivesUp) {
  const keep_alive_timer timer;
  ASSERT_TRUE(line.wait_for_timer());
  line.set_peer([](uint8_t, memory_line&) { ADD_FAILURE() << "a byte was sent while draining"; });
  hotmode = 1;
  line.answer(sample(300), 0, 10);  // the last byte 2990 ms from now
  drain_line();
  EXPECT_NEAR(double(line.elapsed().count()), 2990 + kDrainQuietMs, 10);
  EXPECT_EQ(line.available(), 0);
  EXPECT_EQ(hotmode.load(), 1);

  const auto t0 = line.elapsed();
  line.stream(0x55, 5);
  drain_line();
  EXPECT_NEAR(double((line.elapsed() - t0).count()), kDrainLimitMs, 10);
  EXPECT_EQ(line.available(), 0);
  line.quiet();
}

TEST_F(LinkTest, SendBlockAddsTheChecksum) {
  const std::vector<uint8_t> data = sample(250);
  send_block(data.data(), 250);
  EXPECT_EQ(line.sent(), with_checksum(data));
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
  keep_alive_timer timer;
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
    const keep_alive_timer timer;
    ASSERT_TRUE(line.wait_for_timer());
  }
  line.advance(milliseconds(1500));
  EXPECT_TRUE(line.sent().empty()) << "the timer outlived its owner";
  const keep_alive_timer timer;
  ASSERT_TRUE(line.wait_for_timer());
  line.advance(milliseconds(1000));
  EXPECT_EQ(line.sent(), std::vector<uint8_t>{SYN});
}

}  // namespace
