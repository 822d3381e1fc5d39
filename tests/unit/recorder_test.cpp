/*
 * These tests run the recorder emulator against the host's real serial driver and link code,
 * joined by a pseudo-terminal, so commands, checksums and timing pass through both ends. Most of
 * them build a small flight in memory, load it into an emulator served by a thread, and then play
 * the host: wake, select a range, ask for sizes, blocks and the decrypt table. The driver and the
 * receive buffer are shared by the whole process, so a test has to restore the port before another
 * one opens it. The last tests start the built program as a child process, while the argument and
 * flight-file checks need no line.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "format/crc8.h"
#include "format/record_walk.h"
#include "link/keep_alive.h"
#include "link/protocol.h"
#include "pty_pair.h"
#include "recorder/emulator.h"
#include "recorder/faults.h"
#include "recorder/flight_image.h"
#include "recorder/options.h"
#include "serial/cb.h"
#include "serial/com.h"
#include "testkit/flight_writer.h"
#include "testkit/sign.h"

// Handed to posix_spawn below so that the child program runs with this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The host's receive buffer.
std::vector<uint8_t> host_buffer(BLOCK_SIZE);
// Taken once, so it is valid only while host_buffer keeps its storage: don't grow the vector. Each
// receive overwrites it, so copy an answer out before asking for the next one.
uint8_t* const block = host_buffer.data();

// Receives count bytes and their checksum into block: count when accepted, else 0 when
// nothing came, -2 for a wrong checksum, -3 for an answer that broke off.
int receive(uint16_t count) {
  switch (receive_block(host_buffer, count)) {
    case link_result::ok:
      return count;
    case link_result::nothing_came:
      return 0;
    case link_result::checksum:
      return -2;
    default:
      return -3;
  }
}
using recorder::emulator;
using recorder::flight_image;
using recorder::options;

// A small flight: flight 2 of 25.05.98, serial 1234, pilot from the header record, fixes
// from 9:05:00 to 9:07:30, and a decrypt table with a mark so a swapped table shows.
std::vector<uint8_t> small_flight_file(int fixes = 150, uint8_t mark = 0x5A) {
  flight_writer w;
  w.start(2);
  w.date(25, 5, 98);
  w.identity("KVT", 1234);
  header_fields h;
  h.pilot = "Ana Novak";
  w.header(h);
  // One fix per second from 32700 s, which is 9:05:00. With the default 150 fixes the last has i =
  // 149 and falls on 9:07:29, the landing time the logbook test expects.
  for (int i = 0; i < fixes; ++i)
    w.fix(true, 9 * 3600 + 300 + i, 46 * 60000 + i * 3, 14 * 60000 - i * 2, 500, 510);
  w.end();
  // Must be set before the file is returned, because the return value is a copy. The table forms
  // the last 256 bytes of the file, which is why tests take file.size() - 256 as the stream
  // length.
  w.decrypt_table()[0x55] = mark;
  return w.file();
}

// A file that can't be split fails the test but doesn't stop it; the image is then returned as the
// call left it.
flight_image image_of(const std::vector<uint8_t>& file, const char* name = "test") {
  flight_image img;
  std::string error;
  EXPECT_TRUE(recorder::split_flight_file(file, name, &img, &error)) << error;
  return img;
}

options parse(std::vector<std::string> args) {
  options o;
  std::string error;
  EXPECT_EQ(recorder::parse_args(args, &o, &error), recorder::command::run) << error;
  return o;
}

// The emulator on its own pseudo-terminal, served in a thread, with the host's driver and
// link open on the other end.
class RecorderTest : public ::testing::Test {
 protected:
  // A failed ASSERT here returns from start only, not from the test that called it. The thread is
  // started last, once the emulator is loaded and the port is open, so it doesn't race with
  // either.
  void start(const std::vector<std::string>& args, std::vector<flight_image> flights,
             uint32_t host_speed = 38400) {
    std::string error;
    ASSERT_TRUE(emu.load(parse(args), std::move(flights), &error)) << error;
    // With O_NONBLOCK a read or write on the master returns at once instead of holding up the
    // server thread, which has to notice stop before the join in TearDown can return.
    fcntl(pty.master(), F_SETFL, fcntl(pty.master(), F_GETFL) | O_NONBLOCK);
    ASSERT_EQ(CB_Init(pty.slave(), host_speed, 8, 'n', 1), 1) << CB_ErrorText();
    server = std::thread([this] { emu.serve(pty.master(), pty.slave_fd(), stop); });
  }
  // The flag has to be raised before the join, or the server thread would have no reason to end.
  // joinable() covers a start that failed early and a test that calls TearDown itself before
  // anything runs. hotmode is global and would otherwise carry over into the next test.
  void TearDown() override {
    stop = true;
    if (server.joinable()) server.join();
    hotmode = 0;
    ComRestore();
  }
  // Sends a command and receives its answer of count bytes into block.
  int ask(uint8_t command, uint16_t count) {
    // Drops whatever an earlier exchange left behind, such as the rest of a broken or late answer,
    // so that it isn't taken for the start of this one.
    quiet();
    CB_Putc(STX);
    CB_Putc(command);
    return receive(count);
  }
  // Waits until the line has been quiet for 150 ms and empties the receive ring.
  void quiet() {
    uint16_t last = CB_RxBuffData();
    auto since = Clock::now();
    // Each change in the count restarts the 150 ms, and there is no overall limit. A sender that
    // doesn't pause, such as the endless logbook, must therefore be stopped before this is called.
    while (Clock::now() - since < std::chrono::milliseconds(150)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (CB_RxBuffData() != last) {
        last = CB_RxBuffData();
        since = Clock::now();
      }
    }
    CB_RxClear();
  }
  // One command brings the whole list: the first record comes through ask, the others follow
  // unasked, each with its own checksum, up to a record whose first byte is 0. A failed receive
  // ends the list early with the records so far, so callers check the size.
  std::vector<std::array<uint8_t, 95>> logbook() {
    std::vector<std::array<uint8_t, 95>> out;
    if (ask(CMD_LOGBOOK, 95) != 95) return out;
    while (block[0] != 0) {
      std::array<uint8_t, 95> r;
      std::memcpy(r.data(), block, 95);
      out.push_back(r);
      if (receive(95) != 95) break;
    }
    return out;
  }
  static std::array<uint8_t, 6> descriptor(const std::array<uint8_t, 95>& r) {
    // The record holds its numbers high byte first, while a select wants offset low, offset high,
    // page, for the start and then the end. A start at 15:32000 (0x7D00) is 7D 00 00 0F in the
    // record and becomes 00 7D 0F here.
    return {r[2], r[1], r[4], r[6], r[5], r[8]};
  }
  // The batch download sequence for one logbook record: the file bytes, or empty.
  std::vector<uint8_t> download(const std::array<uint8_t, 95>& r) {
    std::vector<uint8_t> file;
    // The selection decides what the following commands answer, so it comes first. A failure at
    // any step gives an empty vector, which no test file equals.
    if (!select_flight(descriptor(r).data())) return file;
    if (ask(CMD_SIZES, 32) != 32) return {};
    uint16_t sizes[16];
    for (int k = 0; k < 16; ++k)
      sizes[k] = static_cast<uint16_t>(block[2 * k] << 8 | block[2 * k + 1]);
    for (int n = 0; n < 16; ++n) {
      // The block number is part of the command byte: block 0 is E6, block 15 is F5.
      if (ask(static_cast<uint8_t>(CMD_BLOCK + n), sizes[n]) != sizes[n]) return {};
      file.insert(file.end(), block, block + sizes[n]);
      // The first zero size ends the flight. The test for 16 stands first so that sizes[16] is
      // never read.
      if (n + 1 == 16 || sizes[n + 1] == 0) break;
    }
    // The table goes after the last block, as in a flight file, so the result can be compared with
    // the original byte for byte.
    if (ask(CMD_DECRYPT, 256) != 256) return {};
    file.insert(file.end(), block, block + 256);
    return file;
  }

  PtyPair pty;
  emulator emu;
  // Written by the test thread and read by the server thread, hence atomic.
  std::atomic<bool> stop{false};
  std::thread server;
};

// Reads up to the terminating zero, so the field must have one: the date at 9 takes eight
// characters and its zero, and the next field starts at 18.
std::string text_at(const std::array<uint8_t, 95>& r, size_t off) {
  return reinterpret_cast<const char*>(&r[off]);
}
unsigned be(const std::array<uint8_t, 95>& r, size_t off) {
  return static_cast<unsigned>(r[off]) << 8 | r[off + 1];
}

TEST_F(RecorderTest, LogbookDescribesEachFlightAndWrapsFromTheLastPage) {
  const std::vector<uint8_t> file = small_flight_file();
  const size_t len = file.size() - 256;
  // The start leaves 768 bytes on page 15, the last of the default pages 8-15, so the first flight
  // runs on into page 8.
  start({"--start", "15:32000"}, {image_of(file), image_of(file)});
  const auto book = logbook();
  ASSERT_EQ(book.size(), 2u);
  const auto& r = book[0];
  EXPECT_EQ(be(r, 3), 15u);
  EXPECT_EQ(be(r, 1), 32000u);
  // End-exclusive: the first byte after the flight, on the first page after the wrap.
  EXPECT_EQ(be(r, 7), 8u);
  EXPECT_EQ(be(r, 5), 32000 + len - 32768);
  // The second flight begins exactly where the first one ends, with no gap, since the end is
  // exclusive.
  EXPECT_EQ(be(book[1], 3), be(r, 7));
  EXPECT_EQ(be(book[1], 1), be(r, 5));
  EXPECT_EQ(text_at(r, 9), "25.05.98");
  EXPECT_EQ(text_at(r, 18), " 9:05:00");
  EXPECT_EQ(text_at(r, 27), " 9:07:29");
  EXPECT_EQ(text_at(r, 40), "Ana Novak");
  EXPECT_EQ(text_at(r, 59), "KVT");
  EXPECT_EQ(be(r, 91), 1234u);
  EXPECT_EQ(be(r, 93), 2u);
}

TEST_F(RecorderTest, BatchDownloadOfAWrappingFlightInSmallBlocksGivesTheFileBack) {
  const std::vector<uint8_t> first = small_flight_file(150, 1);
  const std::vector<uint8_t> second = small_flight_file(220, 2);
  // The two files differ in length and in table mark, so a download that mixed up the flights or
  // their tables would not compare equal.
  start({"--start", "15:32000", "--block-size", "700", "--baud", "0"},
        {image_of(first), image_of(second)});
  const auto book = logbook();
  ASSERT_EQ(book.size(), 2u);
  EXPECT_EQ(download(book[0]), first);
  EXPECT_EQ(download(book[1]), second);
}

// The interactive download's view: memory layout, then ranges of at most 8192 bytes whose
// descriptor pages are folded back into the memory. A flight from page 15 offset 30000 to
// page 8 offset 100 is one range of 2868 bytes.
TEST_F(RecorderTest, InteractiveRangeOverTheWrap) {
  flight_writer w;
  w.start(1);
  w.date(1, 6, 26);
  w.identity("KVT", 7);
  w.fix(true, 36000, 0, 0, 0, 0);
  // Fills the stream up to 2868 bytes in total, leaving room for the 10 bytes of the end record.
  w.padding(2868 - w.stream().size() - 10);
  w.end();
  const std::vector<uint8_t> file = w.file();
  start({"--start", "15:30000"}, {image_of(file)});
  const auto r = emu.directory_record(0);
  ASSERT_EQ(ask(CMD_MEMINFO, 6), 6);
  const uint8_t first = block[2], last = block[5];
  const int32_t pages = last - first + 1;
  int32_t start_at = (r[3] << 8 | r[4]) * 32768 + (r[1] << 8 | r[2]);
  int32_t end_at = (r[7] << 8 | r[8]) * 32768 + (r[5] << 8 | r[6]);
  // Unfolds the ring into a straight line. The end is 8 * 32768 + 100 = 262244, below the start at
  // 521520, so the 8 pages (262144 bytes) are added and give 524388.
  if (end_at < start_at) end_at += pages * 32768;
  EXPECT_EQ(start_at, 521520);
  EXPECT_EQ(end_at, 524388);
  std::vector<uint8_t> got;
  for (int32_t at = start_at; at < end_at; at += 8192) {
    const int32_t to = std::min(at + 8192, end_at);
    auto page_of = [&](int32_t a) {
      // Folds an unfolded address back into the ring: 524388 / 32768 is page 16, past the last
      // page 15, and becomes page 8. The offset, 100, is not affected.
      int32_t p = a / 32768;
      if (p > last) p -= pages;
      return static_cast<uint8_t>(p);
    };
    const uint8_t d[6] = {
        static_cast<uint8_t>(at % 32768), static_cast<uint8_t>(at % 32768 >> 8), page_of(at),
        static_cast<uint8_t>(to % 32768), static_cast<uint8_t>(to % 32768 >> 8), page_of(to)};
    EXPECT_EQ(d[2], 15);
    EXPECT_EQ(d[5], 8);
    ASSERT_EQ(select_flight(d), 1);
    wake_logger();
    ASSERT_TRUE(CB_RxBuffData() && CB_Getc() == ACK);
    ASSERT_EQ(ask(CMD_SIZES, 32), 32);
    const uint16_t size = static_cast<uint16_t>(block[0] << 8 | block[1]);
    EXPECT_EQ(size, 2868);
    ASSERT_EQ(ask(CMD_BLOCK, size), size);
    got.insert(got.end(), block, block + size);
  }
  // Only the stream is compared, because this sequence doesn't ask for the decrypt table.
  EXPECT_EQ(got, std::vector<uint8_t>(file.begin(), file.end() - 256));
}

TEST_F(RecorderTest, MemoryLayoutAnswer) {
  start({"--pages", "6-9"}, {});
  ASSERT_EQ(ask(CMD_MEMINFO, 6), 6);
  // The first page stands at byte 2 and the last at byte 5, where the range test above reads them.
  // No flights are needed for this answer.
  EXPECT_EQ(std::vector<uint8_t>(block, block + 6), (std::vector<uint8_t>{0, 0, 6, 0x80, 0, 9}));
}

TEST_F(RecorderTest, RangesOutsideMemoryOrWithBadChecksumAreNotAcknowledged) {
  start({"--fault", "select:refuse@4"}, {image_of(small_flight_file())});
  const auto book = logbook();
  ASSERT_EQ(book.size(), 1u);
  auto good = descriptor(book[0]);
  auto off_memory = good;
  // One page past the default last page, 15.
  off_memory[2] = 16;
  auto bad_offset = good;
  bad_offset[1] = 0x80;  // offset 32768 and above
  // Every select counts as a use of the command, refused ones too.
  EXPECT_EQ(select_flight(off_memory.data()), 0);
  EXPECT_EQ(select_flight(bad_offset.data()), 0);
  EXPECT_EQ(select_flight(good.data()), 1);
  EXPECT_EQ(select_flight(good.data()), 0);  // use 4: refused by the fault
  EXPECT_EQ(select_flight(good.data()), 1);
  // A descriptor whose checksum is wrong.
  start_syn();
  ASSERT_TRUE(CB_RxBuffData() && CB_Getc() == ACK);
  CB_Putc(STX);
  CB_Putc(CMD_SELECT);
  for (const uint8_t b : good) CB_Putc(b);
  // Sent in the place of the descriptor's checksum.
  CB_Putc(0x00);
  // Silence is the expected result, so an acknowledgement needs time to arrive before the ring is
  // looked at.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(CB_RxBuffData(), 0);
}

// Each fault hits the uses of its command that it names, and only those. One test per fault,
// so that the cases, each paced by the real port, run side by side.
struct DataBlockFault {
  const char* fault;
  // In the terms of receive: 300 for a good block, 0 for nothing, -2 for a wrong checksum, -3 for
  // an answer that broke off.
  std::vector<int> results;  // of three asks for block 0 (300 bytes)
};
// Lets googletest print the fault in failure messages. It is found through the argument's type, so
// it must stay in the same namespace as DataBlockFault.
void PrintTo(const DataBlockFault& c, std::ostream* os) { *os << c.fault; }

class DataBlockFaults : public RecorderTest,
                        public ::testing::WithParamInterface<DataBlockFault> {};

TEST_P(DataBlockFaults, PerOccurrence) {
  const DataBlockFault& c = GetParam();
  SCOPED_TRACE(c.fault);
  PtyPair line;
  emulator e;
  std::string error;
  ASSERT_TRUE(e.load(parse({"--block-size", "300", "--baud", "0", "--fault", c.fault}),
                     {image_of(small_flight_file())}, &error));
  fcntl(line.master(), F_SETFL, fcntl(line.master(), F_GETFL) | O_NONBLOCK);
  ASSERT_EQ(CB_Init(line.slave(), 38400, 8, 'n', 1), 1);
  std::atomic<bool> halt{false};
  // From here to the join only EXPECT is used: an ASSERT would return early and destroy a running
  // thread, which ends the whole process. The fixture's ask still works with this local line,
  // because it goes through the shared driver opened just above.
  std::thread t([&] { e.serve(line.master(), line.slave_fd(), halt); });
  const auto r = e.directory_record(0);
  std::array<uint8_t, 95> rec;
  std::copy(r.begin(), r.end(), rec.begin());
  EXPECT_EQ(select_flight(descriptor(rec).data()), 1);
  std::vector<int> got;
  for (int i = 0; i < 3; ++i) got.push_back(ask(CMD_BLOCK, 300));
  EXPECT_EQ(got, c.results);
  halt = true;
  t.join();
  ComRestore();
}

// The number after @ picks the uses, the one after = is the fault's argument. A delay of 40 is
// still accepted, while one of 200 counts as nothing received; the quiet in the next ask then has
// to swallow the late answer for the third result to be 300. E7 is the command for block 1, so it
// must leave the asks for block 0 alone.
INSTANTIATE_TEST_SUITE_P(RecorderTest, DataBlockFaults,
                         ::testing::Values(DataBlockFault{"E6:corrupt@2", {300, -2, 300}},
                                           DataBlockFault{"block:cut@1,3", {-3, 300, -3}},
                                           DataBlockFault{"E6:cut=0", {0, 0, 0}},
                                           DataBlockFault{"E6:silent@1", {0, 300, 300}},
                                           DataBlockFault{"E6:pause=200@1", {-3, 300, 300}},
                                           DataBlockFault{"E6:delay=40", {300, 300, 300}},
                                           DataBlockFault{"E6:delay=200@2", {300, 0, 300}},
                                           DataBlockFault{"E7:corrupt", {300, 300, 300}}),
                         [](const ::testing::TestParamInfo<DataBlockFault>& param) {
                           std::string name = param.param.fault;
                           // Test names may hold only letters, digits and underscores:
                           // "block:cut@1,3" becomes "block_cut_1_3". The results must stay
                           // distinct, so two faults may not differ in punctuation alone.
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST_F(RecorderTest, FaultsOnTheOtherCommands) {
  start({"--fault", "sizes:corrupt", "--fault", "decrypt:cut", "--fault", "logbook:corrupt=2",
         "--fault", "syn:silent@1", "--fault", "syn:corrupt@2", "--fault", "meminfo:silent"},
        {image_of(small_flight_file()), image_of(small_flight_file())});
  start_syn();  // SYN uses 1-3: silent, NAK, ACK
  // Exactly one byte: the NAK to the second SYN must be gone from the ring by now.
  ASSERT_EQ(CB_RxBuffData(), 1);
  EXPECT_EQ(CB_Getc(), ACK);
  EXPECT_EQ(ask(CMD_MEMINFO, 6), 0);
  EXPECT_EQ(ask(CMD_LOGBOOK, 95), 95);
  // Received directly, since ask would clear the ring and start a new list. Here =2 names the
  // record within the list, not the use of the command.
  EXPECT_EQ(receive(95), -2);  // the second record
  EXPECT_EQ(receive(95), 95);  // the end record
  EXPECT_EQ(block[0], 0);
  const auto r = emu.directory_record(0);
  std::array<uint8_t, 95> rec;
  std::copy(r.begin(), r.end(), rec.begin());
  ASSERT_EQ(select_flight(descriptor(rec).data()), 1);
  EXPECT_EQ(ask(CMD_SIZES, 32), -2);
  EXPECT_EQ(ask(CMD_DECRYPT, 256), -3);
}

// A list that never ends: the flights' records again and again, no end record, until the
// host sends a byte; the recorder then answers as usual.
TEST_F(RecorderTest, EndlessLogbookGoesOnUntilTheHostSpeaks) {
  start({"--fault", "logbook:endless@1"},
        {image_of(small_flight_file()), image_of(small_flight_file(20))});
  ASSERT_EQ(ask(CMD_LOGBOOK, 95), 95);
  for (int i = 0; i < 6; ++i) {
    // The first record has already been received by the ask above.
    if (i > 0) {
      ASSERT_EQ(receive(95), 95) << i;
    }
    const auto want = emu.directory_record(static_cast<size_t>(i % 2));
    EXPECT_EQ(std::memcmp(block, want.data(), 95), 0) << i;
  }
  // The byte must go out before quiet is called, which would otherwise wait on a list that doesn't
  // stop.
  CB_Putc(SYN);
  quiet();
  EXPECT_EQ(ask(CMD_MEMINFO, 6), 6);
  EXPECT_EQ(logbook().size(), 2u);  // the second list is whole (the fault hits the first)
}

TEST_F(RecorderTest, AnswersArePacedAtTheLineSpeed) {
  // In the first case the emulator's own speed must set the pace although the host's port is four
  // times faster; in the second it has to follow the host's port.
  struct Case {
    const char* baud;
    uint32_t host_speed;
  } cases[] = {{"9600", 38400}, {"auto", 9600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    // The fixture is started once per case. The old thread must be joined before start assigns a
    // new one, and stop cleared again, or the new server would end at once. In the first round
    // there is no thread to join.
    TearDown();
    stop = false;
    start({"--block-size", "959", "--baud", c.baud}, {image_of(small_flight_file())}, c.host_speed);
    const auto r = emu.directory_record(0);
    std::array<uint8_t, 95> rec;
    std::copy(r.begin(), r.end(), rec.begin());
    ASSERT_EQ(select_flight(descriptor(rec).data()), 1);
    quiet();
    const auto t0 = Clock::now();
    // Sent by hand, because the quiet inside ask would add at least 150 ms to the measured time,
    // more than the tolerance.
    CB_Putc(STX);
    CB_Putc(CMD_BLOCK);
    ASSERT_EQ(receive(959), 959);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    // 959 bytes and the checksum make 960, at 10 bits each on the line: 9600 bits, or one second
    // at 9600 bit/s. At 38400 it would take a quarter of that.
    EXPECT_NEAR(s, 960 * 10 / 9600.0, 0.08);
  }
}

TEST(RecorderFlights, FilesThatAreNoFlightsAreRefused) {
  flight_image img;
  std::string error;
  EXPECT_FALSE(recorder::split_flight_file(std::vector<uint8_t>(100), "a.kvt", &img, &error));
  EXPECT_EQ(error, "a.kvt: too short for a binary flight file (100 bytes)");
  // Long enough this time, so the check of the header text is the one that refuses it.
  EXPECT_FALSE(recorder::split_flight_file(std::vector<uint8_t>(400), "b.kvt", &img, &error));
  EXPECT_EQ(error, "b.kvt: not a binary flight file (no STReRAZ at byte 1)");

  emulator e;
  std::vector<flight_image> many(3, image_of(small_flight_file(9000)));
  EXPECT_FALSE(e.load(parse({"--pages", "8-10"}), many, &error));
  // The room is 3 pages of 32768 bytes. The flights are counted by their streams, without the
  // tables.
  EXPECT_EQ(error, "the flights take " + std::to_string(3 * many[0].stream.size()) +
                       " bytes, more than the 98304 bytes of pages 8-10");
}

TEST(RecorderArgs, BadSwitchesAreExplained) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--pages", "9-8"}, "--pages takes FIRST-LAST with 0 <= FIRST <= LAST <= 255, not \"9-8\""},
      {{"--start", "3:0"}, "--start page 3 is outside the pages 8-15"},
      {{"--start=9:40000"},
       "--start takes PAGE:OFFSET with an offset below 32768, not \"9:40000\""},
      {{"--block-size", "0"}, "--block-size takes a number from 1 to 32768, not \"0\""},
      {{"--baud", "fast"}, "--baud takes a speed in bit/s, auto or 0, not \"fast\""},
      {{"--flights"}, "--flights needs a value"},
      {{"--style", "md5"}, "--style takes crc, rsa, mixed or none, not \"md5\""},
      {{"--key", "12"}, "--key takes builtin or four hex digits, not \"12\""},
      {{"--fault", "E6"}, "fault \"E6\" is not WHAT:KIND[=ARG][@LIST]"},
      {{"--fault", "F6:cut"},
       "fault \"F6:cut\": unknown command \"f6\" (syn, logbook, select, sizes, block, E6..F5, "
       "decrypt, meminfo)"},
      {{"--fault", "E6:melt"},
       "fault \"E6:melt\": unknown kind \"melt\" (corrupt, cut, silent, refuse, delay, pause, "
       "endless)"},
      {{"--fault", "select:endless"},
       "fault \"select:endless\": endless is a fault of the logbook only"},
      {{"--fault", "E6:cut=x"}, "fault \"E6:cut=x\": \"x\" is not a number"},
      {{"--fault", "E6:cut@0"}, "fault \"E6:cut@0\": occurrence \"0\" is not N or N-M (from 1)"},
      {{"--fault", "E6:cut@3-2"},
       "fault \"E6:cut@3-2\": occurrence \"3-2\" is not N or N-M (from 1)"},
      {{"-x"}, "unknown switch \"-x\" (see --help)"},
  };
  for (const Case& c : cases) {
    options o;
    std::string error;
    // The message is compared word for word, so a change of wording in the parser has to be made
    // here too.
    EXPECT_EQ(recorder::parse_args(c.args, &o, &error), recorder::command::bad) << c.args[0];
    EXPECT_EQ(error, c.error);
  }
  options o;
  std::string error;
  // Asking for help wins even after a file argument.
  EXPECT_EQ(recorder::parse_args({"a.kvt", "--help"}, &o, &error), recorder::command::help);
  const std::string help = recorder::usage();
  // Kept by hand: a new switch is checked only once it is added here.
  for (const char* sw :
       {"--flights", "--style", "--flight-seconds", "--key", "--keys", "--pages", "--start",
        "--block-size", "--type", "--device", "--baud", "--fault", "--verbose", "--help"})
    EXPECT_NE(help.find(sw), std::string::npos) << sw;
}

// The program itself: first output line is the device, generated flights are signed as a
// recorder signs them, and SIGTERM ends it cleanly.
TEST(RecorderProgram, ServesGeneratedSignedFlightsUntilSigterm) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's standard output becomes the write end of the pipe, and its copy of the read end is
  // closed.
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  const std::string program = std::string(KVT_BIN_DIR) + "/kvt-recorder";
  std::vector<std::string> args = {program, "--flights", "2", "--flight-seconds",
                                   "120",   "--baud",    "0"};
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not change until the spawn is done.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  // As long as this process held the write end, the read below would see no end of file and would
  // hang if the child died before printing its line.
  close(out[1]);
  std::string path;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') path += c;
  close(out[0]);
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

  ASSERT_EQ(CB_Init(path, 38400, 8, 'n', 1), 1) << CB_ErrorText();
  CB_Putc(STX);
  CB_Putc(CMD_LOGBOOK);
  std::vector<std::array<uint8_t, 95>> book;
  while (receive(95) == 95 && block[0] != 0) {
    book.emplace_back();
    std::memcpy(book.back().data(), block, 95);
  }
  ASSERT_EQ(book.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // The same reordering as the fixture's descriptor, which a plain TEST can't reach.
    const auto d = std::array<uint8_t, 6>{book[i][2], book[i][1], book[i][4],
                                          book[i][6], book[i][5], book[i][8]};
    ASSERT_EQ(select_flight(d.data()), 1);
    CB_RxClear();
    CB_Putc(STX);
    CB_Putc(CMD_SIZES);
    ASSERT_EQ(receive(32), 32);
    const uint16_t size = static_cast<uint16_t>(block[0] << 8 | block[1]);
    // A second size of 0 means that block 0 holds the whole flight, so one block command gives the
    // complete stream.
    ASSERT_EQ(block[2] << 8 | block[3], 0) << "a sample fits one block";
    CB_RxClear();
    CB_Putc(STX);
    CB_Putc(CMD_BLOCK);
    ASSERT_EQ(receive(size), size);
    std::vector<uint8_t> stream(block, block + size);
    // The signature record stands right before the end record (10 bytes).
    ASSERT_GT(stream.size(), 100u);
    const size_t end_at = stream.size() - 10;
    ASSERT_EQ(stream[end_at], TAG_END);
    // The two generated flights are signed in different styles, CRC first and RSA second. For the
    // first, the registers are folded over everything before the signature, and the record built
    // from them must match the one in the stream.
    if (i == 0) {  // CRC style: the record the registers of the stream give
      ASSERT_EQ(stream[end_at - 23], TAG_CRC_SIGNATURE);
      sign::stream_fold f;
      ASSERT_TRUE(sign::fold(stream.data(), end_at - 23, nullptr, &f));
      const std::vector<uint8_t> rec = sign::crc_record(f.registers);
      EXPECT_TRUE(std::equal(rec.begin(), rec.end(),
                             stream.begin() + static_cast<std::ptrdiff_t>(end_at - 23)));
    } else {  // RSA style with the built-in key: type 15
      // The record is 67 bytes long with its tag, so end_at - 65 is the second byte after the tag.
      ASSERT_EQ(stream[end_at - 67], TAG_RSA_SIGNATURE);
      EXPECT_EQ(stream[end_at - 65], 15);
    }
  }
  ComRestore();
  hotmode = 0;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child that SIGTERM simply killed would not count as exited, so this holds only if the
  // program handles the signal and returns 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// On a given device the emulator answers on that line at the speed it was told, and puts
// the device's settings back when it is ended.
TEST(RecorderProgram, ServesAGivenDeviceAndRestoresIt) {
  PtyPair pty;
  termios before{};
  tcgetattr(pty.slave_fd(), &before);
  const std::string program = std::string(KVT_BIN_DIR) + "/kvt-recorder";
  std::vector<std::string> args = {program, "--device", pty.slave(), "--baud", "19200"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  std::vector<uint8_t> answer;
  // The child needs time to open the device, so SYN (0x16) is repeated, up to 50 times, until one
  // ACK (0x06) comes back.
  for (int i = 0; i < 50 && answer.empty(); ++i) {  // until the emulator has the line
    pty.send({0x16});
    answer = pty.receive(1, 100);
  }
  EXPECT_EQ(answer, std::vector<uint8_t>{0x06});
  termios during{};
  // Read while the program is still running, since it puts the settings back on its way out.
  tcgetattr(pty.slave_fd(), &during);
  EXPECT_EQ(cfgetospeed(&during), B19200);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  termios after{};
  // Only after waitpid is the restoring sure to be over. The comparison covers the output speed
  // and the local flags.
  tcgetattr(pty.slave_fd(), &after);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

}  // namespace
