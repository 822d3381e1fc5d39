#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/filout.h"
#include "format/crc8.h"
#include "link/keep_alive.h"
#include "link/protocol.h"
#include "pty_pair.h"
#include "serial/cb.h"
#include "serial/com.h"

namespace {

using Clock = std::chrono::steady_clock;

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

// Plays the recorder on the master side: calls on_byte for every byte the host sends;
// the handler answers through send().
class Responder {
 public:
  Responder(PtyPair& pty, std::function<void(uint8_t, Responder&)> on_byte)
      : pty_(pty), on_byte_(std::move(on_byte)), thread_([this] { run(); }) {}
  ~Responder() {
    stop_ = true;
    thread_.join();
  }
  void send(const std::vector<uint8_t>& b) { pty_.send(b); }
  std::vector<uint8_t> seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

 private:
  void run() {
    while (!stop_) {
      pollfd p{pty_.master(), POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      uint8_t b;
      if (read(pty_.master(), &b, 1) != 1) return;
      {
        std::lock_guard<std::mutex> lock(mu_);
        seen_.push_back(b);
      }
      on_byte_(b, *this);
    }
  }
  PtyPair& pty_;
  std::function<void(uint8_t, Responder&)> on_byte_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<uint8_t> seen_;
  std::thread thread_;
};

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CB_Init(pty.slave(), 38400, 8, 'n', 1), 1) << CB_ErrorText();
    block = buffer.data();
    hotmode = 0;
  }
  void TearDown() override {
    oldtime();
    hotmode = 0;
    block = nullptr;
    link_set_bar(nullptr);
    link_set_sleep(nullptr);
    ComRestore();
  }
  // Puts bytes on the line and waits until the driver holds them all.
  void arrive(const std::vector<uint8_t>& bytes) {
    pty.send(bytes);
    ASSERT_TRUE(wait_until([&] { return CB_RxBuffData() == bytes.size(); }));
  }
  PtyPair pty;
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
    arrive(wire);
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
    if (!wire.empty()) arrive(wire);
    Output out;
    std::vector<uint8_t> dest(96);
    EXPECT_EQ(receive_block(dest.data(), 95), 0) << c.what;
    CB_RxClear();
  }
}

TEST_F(LinkTest, LongerAnswerThanAskedForStaysOutsideTheBuffer) {
  const std::vector<uint8_t> wire = with_checksum(sample(32));
  std::vector<uint8_t> flood = wire;
  flood.resize(500, 0xEE);
  arrive(flood);
  std::vector<uint8_t> dest(40, 0x77);
  Output out;
  EXPECT_EQ(receive_block(dest.data(), 32), 1);
  EXPECT_TRUE(std::equal(wire.begin(), wire.end(), dest.begin()));
  EXPECT_EQ(dest[33], 0x77) << "written past count + 1";
  EXPECT_EQ(CB_RxBuffData(), 500 - 33);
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

  arrive(good);
  EXPECT_EQ(receive_block_bar(6, 256, 1000.0f, 2000.0f, 1), 256);
  EXPECT_TRUE(std::equal(good.begin(), good.end(), block));
  ASSERT_FALSE(bars.empty());
  EXPECT_FLOAT_EQ(bars.back(), (257.0f + 1000.0f) / 2000.0f);

  arrive(bad);
  EXPECT_EQ(receive_block_bar(6, 256, 0, 0, 0), -2);

  // Half an answer: -3 about 100 ms after its last byte.
  arrive(std::vector<uint8_t>(good.begin(), good.begin() + 128));
  auto t0 = Clock::now();
  EXPECT_EQ(receive_block_bar(6, 256, 0, 0, 0), -3);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_GE(ms, 95);
  EXPECT_LT(ms, 300);

  // No answer at all: 0 after the same patience.
  t0 = Clock::now();
  EXPECT_EQ(receive_block_bar(6, 256, 0, 0, 0), 0);
  ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_GE(ms, 95);
  EXPECT_LT(ms, 300);

  // Sizes the buffer cannot hold are refused before any byte is taken.
  EXPECT_EQ(receive_block_bar(6, 40000, 0, 0, 0), -2);
}

TEST_F(LinkTest, SlowRecorderWithinPatienceStillDelivers) {
  const std::vector<uint8_t> wire = with_checksum(sample(32));
  std::thread trickle([&] {
    for (uint8_t b : wire) {
      pty.send({b});
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  });
  EXPECT_EQ(receive_block_bar(4, 32, 0, 0, 0), 32);
  trickle.join();
}

TEST_F(LinkTest, SendBlockAddsTheChecksumAndWaitsForTheRingToEmpty) {
  const std::vector<uint8_t> data = sample(250);
  send_block(data.data(), 250);
  EXPECT_EQ(CB_TxBuffData(), 0);
  EXPECT_EQ(pty.receive(251), with_checksum(data));

  std::vector<float> bars;
  static std::vector<float>* sink;
  sink = &bars;
  link_set_bar([](uint8_t, float f) { sink->push_back(f); });
  std::copy(data.begin(), data.end(), block);
  send_block_bar(4, 250, 1);
  EXPECT_EQ(pty.receive(251), with_checksum(data));
  EXPECT_EQ(bars, (std::vector<float>{0.0f, 0.4f, 0.8f, 1.0f}));
}

TEST_F(LinkTest, StartSynLeavesOnlyTheAnswerToTheThirdSyn) {
  Responder r(pty, [](uint8_t b, Responder& self) {
    if (b == SYN) self.send({ACK});
  });
  hotmode = 1;
  start_syn();
  EXPECT_EQ(hotmode.load(), 0);
  ASSERT_EQ(CB_RxBuffData(), 1);
  EXPECT_EQ(CB_Getc(), ACK);
  EXPECT_EQ(r.seen(), (std::vector<uint8_t>{SYN, SYN, SYN}));
}

TEST_F(LinkTest, WaitDataAndWakeLoggerGiveUpAfterTwoSecondsEach) {
  static unsigned slept;
  slept = 0;
  link_set_sleep([](unsigned ms) { slept += ms; });
  wait_data();
  EXPECT_EQ(slept, 2000u);
  slept = 0;
  hotmode = 1;
  wake_logger();
  EXPECT_EQ(slept, 4000u);
  EXPECT_EQ(hotmode.load(), 1) << "wake_logger leaves the keep-alive alone";
  EXPECT_EQ(pty.receive(2), (std::vector<uint8_t>{SYN, SYN}));

  pty.send({ACK});  // a byte already there ends the wait at once
  ASSERT_TRUE(wait_until([] { return CB_RxBuffData() == 1; }));
  slept = 0;
  wait_data();
  EXPECT_EQ(slept, 0u);
}

TEST_F(LinkTest, SelectFlightSendsTheDescriptorAndNeedsBothAcks) {
  const std::vector<uint8_t> descriptor = {0x30, 0x75, 15, 0x64, 0x00, 8};
  enum class Peer { accepts, refuses, silent };
  for (Peer peer : {Peer::accepts, Peer::refuses, Peer::silent}) {
    std::vector<uint8_t> command;
    int result;
    {
      Responder r(pty, [&](uint8_t b, Responder& self) {
        if (peer == Peer::silent) return;
        if (b == SYN && command.empty()) {
          self.send({ACK});
          return;
        }
        command.push_back(b);
        if (command.size() == 9 && peer == Peer::accepts) self.send({ACK});
      });
      hotmode = 0;
      result = select_flight(descriptor.data());
    }  // the responder has stopped: command is ours to read
    EXPECT_EQ(result, peer == Peer::accepts ? 1 : 0) << static_cast<int>(peer);
    EXPECT_EQ(hotmode.load(), 1);
    if (peer != Peer::silent) {
      std::vector<uint8_t> expect = {STX, CMD_SELECT};
      const std::vector<uint8_t> payload = with_checksum(descriptor);
      expect.insert(expect.end(), payload.begin(), payload.end());
      EXPECT_EQ(command, expect);
    }
    CB_RxClear();
  }
}

TEST_F(LinkTest, KeepAliveSendsSynEvery18TicksOnlyWhileHot) {
  pty.receive(100, 50);
  hotmode = 1;
  for (int i = 0; i < 18 * 3; ++i) time_synchro();
  hotmode = 0;
  for (int i = 0; i < 18 * 3; ++i) time_synchro();
  EXPECT_EQ(pty.receive(10, 200), (std::vector<uint8_t>{SYN, SYN, SYN}));
}

TEST_F(LinkTest, KeepAliveTimerCadenceAndStartSynStopsIt) {
  TimeSynchro timer;
  hotmode = 1;
  std::vector<Clock::time_point> arrivals;
  const auto end = Clock::now() + std::chrono::milliseconds(3300);
  while (Clock::now() < end) {
    if (!pty.receive(1, 50).empty()) arrivals.push_back(Clock::now());
  }
  ASSERT_GE(arrivals.size(), 3u);
  for (size_t i = 1; i < arrivals.size(); ++i) {
    const double s = std::chrono::duration<double>(arrivals[i] - arrivals[i - 1]).count();
    EXPECT_NEAR(s, 18 / 18.2, 0.06);
  }
  start_syn();
  EXPECT_EQ(pty.receive(3, 200), (std::vector<uint8_t>{SYN, SYN, SYN}));
  EXPECT_TRUE(pty.receive(1, 1500).empty()) << "keep-alive went on after start_syn";
  oldtime();
  timer.stop();  // a second stop does nothing
}

// The timer goes with the scope that owns it: no SYN after its end, and a new one ticks.
TEST_F(LinkTest, KeepAliveTimerEndsWithItsScope) {
  hotmode = 1;
  { const TimeSynchro timer; }
  EXPECT_TRUE(pty.receive(1, 1500).empty()) << "the timer outlived its owner";
  const TimeSynchro timer;
  EXPECT_EQ(pty.receive(1, 1500), std::vector<uint8_t>{SYN});
}

}  // namespace
