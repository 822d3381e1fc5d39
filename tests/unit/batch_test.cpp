// The batch download against a scripted recorder on a pseudo-terminal.
#include "data/batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/filout.h"
#include "data/logbook.h"
#include "data/naming.h"
#include "format/crc8.h"
#include "link/keep_alive.h"
#include "link/protocol.h"
#include "os/detail/disk_faults.h"
#include "pty_pair.h"
#include "serial/cb.h"
#include "serial/com.h"
#include "unit/test_files.h"

namespace {

using test_files::read_file;

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The download's pauses, cut to at most 100 ms: the waits for an answer (the wake-up's and
// the selection's 100 ms) stay as long as the program gives a recorder, so that a loaded
// machine does not make the fake recorder late, while a longer pause would only slow the
// tests. Pauses of 1 ms (polling, silence counting) stay as they are.
void short_pause(unsigned ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 100u)));
}

Bytes with_checksum(Bytes data) {
  uint8_t reg = 0xFF;
  crc_calc(&reg, data.data(), static_cast<uint16_t>(data.size()));
  data.push_back(reg);
  return data;
}

// A directory record of a flight from start to end (page, offset), flight of the day `f`.
Bytes record(uint16_t start_page, uint16_t start_off, uint16_t end_page, uint16_t end_off,
             const char* date, uint8_t f) {
  Bytes r(dirrec::kSize, 0);
  r[0] = 1;
  auto be = [&](size_t at, uint16_t v) {
    r[at] = static_cast<uint8_t>(v >> 8);
    r[at + 1] = static_cast<uint8_t>(v);
  };
  be(dirrec::kStartOffset, start_off);
  be(dirrec::kStartPage, start_page);
  be(dirrec::kEndOffset, end_off);
  be(dirrec::kEndPage, end_page);
  std::memcpy(&r[dirrec::kDate], date, 8);
  std::memcpy(&r[dirrec::kTakeoff], "10:00:00", 8);
  std::memcpy(&r[dirrec::kLanding], "11:30:00", 8);
  std::memcpy(&r[dirrec::kPilot], "A. Pilot", 8);
  std::memcpy(&r[dirrec::kType], "KVT", 3);
  be(dirrec::kSerial, 1234);
  be(dirrec::kFlightOfDay, f);
  return r;
}

// The range descriptor the host must send for a record.
Bytes descriptor_of(const Bytes& r) { return {r[2], r[1], r[4], r[6], r[5], r[8]}; }

// Plays the recorder on the master side of a pseudo-terminal.
struct FakeRecorder {
  std::vector<Bytes> records;
  std::vector<uint16_t> sizes = std::vector<uint16_t>(16, 0);
  int corrupt_block = -1;   // this data block goes out with a wrong checksum
  int corrupt_answer = -1;  // this data block answer of the run (0: the first) likewise
  int corrupt_record = -1;  // this directory record goes out with a wrong checksum
  bool silent_after_select = false;
  bool no_decrypt = false;
  Bytes refused;  // a descriptor that is not acknowledged
  // Sizes of the ranges selected after the first, in turn (the first range has `sizes`).
  std::vector<std::vector<uint16_t>> later_sizes;

  Bytes block_data(size_t n) const {
    Bytes b(sizes[n]);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(n * 31 + i * 7 + (i >> 8));
    return b;
  }
  Bytes decrypt() const {
    Bytes b(256);
    for (size_t i = 0; i < 256; ++i) b[i] = static_cast<uint8_t>(255 - i);
    return b;
  }

  std::vector<uint8_t> commands() {
    std::lock_guard<std::mutex> lock(mu);
    return seen_commands;
  }
  std::vector<Bytes> descriptors() {
    std::lock_guard<std::mutex> lock(mu);
    return seen_descriptors;
  }

  void start(PtyPair& p) {
    pty = &p;
    done = false;
    thread = std::thread([this] { run(); });
  }
  void stop() {
    done = true;
    if (thread.joinable()) thread.join();
  }

 private:
  // Paced so that the host's receive ring never overflows, as on a real line.
  void send(const Bytes& b) {
    for (size_t off = 0; off < b.size(); off += 64) {
      pty->send(Bytes(b.begin() + static_cast<long>(off),
                      b.begin() + static_cast<long>(std::min(b.size(), off + 64))));
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  void send_block(Bytes b, bool corrupt) {
    b = with_checksum(std::move(b));
    if (corrupt) b.back() ^= 0x5A;
    send(b);
  }
  int next() {
    uint8_t b;
    while (!done) {
      pollfd p{pty->master(), POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      if (read(pty->master(), &b, 1) == 1) return b;
    }
    return -1;
  }
  void run() {
    bool silent = false;
    for (int b; (b = next()) >= 0;) {
      if (b == SYN) {
        if (!silent) send({ACK});
        continue;
      }
      if (b != STX) continue;
      const int cmd = next();
      if (cmd < 0) return;
      {
        std::lock_guard<std::mutex> lock(mu);
        seen_commands.push_back(static_cast<uint8_t>(cmd));
      }
      if (cmd == CMD_LOGBOOK) {
        for (size_t i = 0; i < records.size(); ++i)
          send_block(records[i], static_cast<int>(i) == corrupt_record);
        send_block(Bytes(dirrec::kSize, 0), false);
      } else if (cmd == CMD_SELECT) {
        Bytes d;
        for (int i = 0; i < 7; ++i) d.push_back(static_cast<uint8_t>(next()));
        d.pop_back();
        {
          std::lock_guard<std::mutex> lock(mu);
          seen_descriptors.push_back(d);
        }
        if (seen_descriptors.size() > 1 && !later_sizes.empty()) {
          sizes = later_sizes.front();
          later_sizes.erase(later_sizes.begin());
        }
        if (d != refused) {
          send({ACK});
          silent = silent_after_select;
        }
      } else if (cmd == CMD_SIZES) {
        Bytes s;
        for (uint16_t v : sizes) {
          s.push_back(static_cast<uint8_t>(v >> 8));
          s.push_back(static_cast<uint8_t>(v));
        }
        send_block(s, false);
      } else if (cmd >= CMD_BLOCK && cmd < CMD_BLOCK + 16) {
        send_block(block_data(static_cast<size_t>(cmd - CMD_BLOCK)),
                   cmd - CMD_BLOCK == corrupt_block || answers++ == corrupt_answer);
      } else if (cmd == CMD_DECRYPT && !no_decrypt) {
        send_block(decrypt(), false);
      }
    }
  }

  PtyPair* pty = nullptr;
  std::thread thread;
  std::atomic<bool> done{false};
  std::mutex mu;
  std::vector<uint8_t> seen_commands;
  std::vector<Bytes> seen_descriptors;
  int answers = 0;
};

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kvt-batch-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::snprintf(settings.download_path, sizeof settings.download_path, "%s", dir.c_str());
    settings.download_name[0] = 0;
    settings.overwrite = 0;
    settings.toigc = 0;
    settings.download_mode = 1;
    flt = 0;
    hotmode = 0;
    link_set_sleep(short_pause);
    ASSERT_EQ(CB_Init(pty.slave(), 38400, 8, 'n', 1), 1) << CB_ErrorText();
    timer.emplace();  // the keep-alive SYN is what the recorder answers first
  }
  void TearDown() override {
    rec.stop();
    timer.reset();
    ComRestore();
    link_set_sleep(nullptr);
    fs::remove_all(dir);
  }

  // Runs read_logger against the fake and returns what it printed.
  std::string run(int* status = nullptr) {
    rec.start(pty);
    char* text = nullptr;
    size_t size = 0;
    filout = open_memstream(&text, &size);
    const int result = read_logger();
    if (status != nullptr) *status = result;
    std::fclose(filout);
    filout = stdout;
    std::string out(text, size);
    std::free(text);
    return out;
  }

  // Names in the download folder (temporary files included).
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string path_of(const char* name) const { return (dir / name).string(); }
  std::string line(const char* name, const char* text) const {
    return "\rDownloading " + path_of(name) + ": " + text + "\r\n";
  }
  std::string expected_file(size_t blocks, bool with_decrypt = true) const {
    std::string s;
    for (size_t n = 0; n < blocks; ++n) {
      const Bytes b = rec.block_data(n);
      s.append(b.begin(), b.end());
    }
    if (with_decrypt) {
      const Bytes d = rec.decrypt();
      s.append(d.begin(), d.end());
    }
    return s;
  }

  static constexpr const char* kFirst = "85PK0YA1.KVT";
  static constexpr const char* kFinished = "Finished OK!                                  ";

  PtyPair pty;
  FakeRecorder rec;
  std::optional<TimeSynchro> timer;
  fs::path dir;
};

TEST_F(BatchTest, ReadsAnnouncedBlocksThenTheDecryptTable) {
  rec.records = {record(8, 0, 8, 6000, "25.05.98", 1)};
  rec.sizes[0] = 4000;
  rec.sizes[1] = 2000;
  rec.sizes[3] = 500;  // behind the end mark: never asked for
  const std::string out = run();
  EXPECT_NE(out.find(line(kFirst, kFinished)), std::string::npos) << out;
  EXPECT_EQ(read_file(dir / kFirst), expected_file(2));
  EXPECT_EQ(listing(), std::vector<std::string>{kFirst});
  EXPECT_EQ(rec.commands(), (std::vector<uint8_t>{0xCD, 0xCE, 0xCC, 0xE6, 0xE7, 0xCB}));
  EXPECT_EQ(rec.descriptors(), std::vector<Bytes>{descriptor_of(rec.records[0])});
}

TEST_F(BatchTest, FailedBlockLeavesTheEarlierDownload) {
  rec.records = {record(8, 0, 8, 300, "25.05.98", 1)};
  rec.sizes[0] = 100;
  rec.sizes[1] = 100;
  rec.sizes[2] = 100;
  rec.corrupt_block = 1;
  settings.overwrite = 1;
  std::ofstream(dir / kFirst, std::ios::binary) << "earlier download";
  const std::string out = run();
  EXPECT_NE(out.find(line(kFirst, "Error reading block 1!")), std::string::npos) << out;
  EXPECT_EQ(out.find("Finished OK!"), std::string::npos);
  EXPECT_EQ(read_file(dir / kFirst), "earlier download");
  EXPECT_EQ(listing(), std::vector<std::string>{kFirst});
}

TEST_F(BatchTest, NoResponseLeavesNoFileAndAllowsTheRetry) {
  rec.records = {record(8, 0, 8, 100, "25.05.98", 1)};
  rec.sizes[0] = 100;
  rec.silent_after_select = true;
  const std::string out = run();
  EXPECT_NE(out.find(line(kFirst, "NO RESPONSE FROM INSTRUMENT")), std::string::npos) << out;
  EXPECT_TRUE(listing().empty());
}

TEST_F(BatchTest, ReadsAllSixteenBlocks) {
  rec.records = {record(8, 0, 8, 1600, "25.05.98", 1)};
  std::fill(rec.sizes.begin(), rec.sizes.end(), 100);
  const std::string out = run();
  EXPECT_NE(out.find(line(kFirst, kFinished)), std::string::npos) << out;
  EXPECT_EQ(read_file(dir / kFirst), expected_file(16));
  const auto cmds = rec.commands();
  ASSERT_EQ(cmds.size(), 3u + 16u + 1u);
  EXPECT_EQ(cmds[3 + 15], 0xF5);
}

// Sixteen blocks that end before the flight: the next range begins where they ended.
TEST_F(BatchTest, FlightLongerThanSixteenBlocksIsReadInRanges) {
  rec.records = {record(8, 0, 8, 1700, "25.05.98", 1)};
  std::fill(rec.sizes.begin(), rec.sizes.end(), 100);
  rec.later_sizes = {{100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
  // The file the two ranges make, known before the fake recorder runs (it changes its sizes).
  std::string want = expected_file(16, false);
  const Bytes last = rec.block_data(0);
  const Bytes d = rec.decrypt();
  want.append(last.begin(), last.end());
  want.append(d.begin(), d.end());
  const std::string out = run();
  EXPECT_NE(out.find(line(kFirst, kFinished)), std::string::npos) << out;
  EXPECT_EQ(read_file(dir / kFirst), want);
  EXPECT_EQ(rec.descriptors(),
            (std::vector<Bytes>{descriptor_of(rec.records[0]), {0x40, 0x06, 8, 0xA4, 0x06, 8}}));
}

// The blocks are numbered on through the flight: block 0 of the second range is block 16.
TEST_F(BatchTest, FailureInALaterRangeNamesTheFlightsBlock) {
  rec.records = {record(8, 0, 8, 1700, "25.05.98", 1)};
  std::fill(rec.sizes.begin(), rec.sizes.end(), 100);
  rec.later_sizes = {{100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
  rec.corrupt_answer = 16;
  const std::string out = run();
  EXPECT_NE(out.find(line(kFirst, "Error reading block 16!")), std::string::npos) << out;
  EXPECT_EQ(out.find("Finished OK!"), std::string::npos);
  EXPECT_TRUE(listing().empty());
}

// A flight that wraps around the page ring: its length comes from the memory layout (here
// the default pages 8-15, as the recorder does not answer), and sixteen blocks that carry it
// end the flight.
TEST_F(BatchTest, WrappingFlightTakesItsLengthFromTheLayout) {
  rec.records = {record(15, 32000, 8, 832, "25.05.98", 1)};  // 1600 bytes in pages 8-15
  std::fill(rec.sizes.begin(), rec.sizes.end(), 100);
  const std::string out = run();
  EXPECT_NE(out.find(line(kFirst, kFinished)), std::string::npos) << out;
  EXPECT_EQ(read_file(dir / kFirst), expected_file(16));
  const auto cmds = rec.commands();
  ASSERT_EQ(cmds.size(), 3u + 16u + 2u);
  EXPECT_EQ(cmds[3 + 16], CMD_MEMINFO);
  EXPECT_EQ(rec.descriptors().size(), 1u);
}

TEST_F(BatchTest, OversizedBlockFailsWithoutAsking) {
  rec.records = {record(8, 0, 9, 10000, "25.05.98", 1)};
  rec.sizes[0] = 40000;
  const std::string out = run();
  EXPECT_NE(out.find(line(kFirst, "Error reading block 0!")), std::string::npos) << out;
  EXPECT_TRUE(listing().empty());
  EXPECT_EQ(rec.commands(), (std::vector<uint8_t>{0xCD, 0xCE, 0xCC}));
}

TEST_F(BatchTest, MissingDecryptTableStillFinishes) {
  rec.records = {record(8, 0, 8, 100, "25.05.98", 1)};
  rec.sizes[0] = 100;
  rec.no_decrypt = true;
  const std::string out = run();
  EXPECT_NE(out.find(line(kFirst, kFinished)), std::string::npos) << out;
  EXPECT_EQ(read_file(dir / kFirst), expected_file(1, false));
}

// A refused range is named as not downloaded, and the run's status tells that one flight is
// missing.
TEST_F(BatchTest, RefusedRangeIsNamedAndCounted) {
  rec.records = {record(8, 0, 8, 100, "25.05.98", 1), record(8, 100, 8, 200, "25.05.98", 2)};
  rec.sizes[0] = 100;
  rec.refused = descriptor_of(rec.records[1]);  // sent last, so logbook index 0
  int status = -1;
  const std::string out = run(&status);
  EXPECT_NE(out.find(line("85PK0YA2.KVT", "Flight NOT selected by the recorder!")),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(line(kFirst, kFinished)), std::string::npos) << out;
  EXPECT_EQ(listing(), std::vector<std::string>{kFirst});
  EXPECT_EQ(status, kExitMinor);
}

// The flight file cannot be made (its folder is gone): the line gives the system's reason,
// nothing is converted (there is no file), and the closing line counts the failure.
TEST_F(BatchTest, AFileThatCannotBeMadeIsNamedWithTheReason) {
  rec.records = {record(8, 0, 8, 100, "25.05.98", 1)};
  rec.sizes[0] = 100;
  settings.toigc = 1;
  const std::string gone = (dir / "gone").string();
  std::snprintf(settings.download_path, sizeof settings.download_path, "%s", gone.c_str());
  int status = -1;
  const std::string out = run(&status);
  EXPECT_NE(out.find("\rDownloading " + gone + "/" + kFirst +
                     ": Can NOT open file! (No such file or directory)\r\n1 flights: 1 failed\r\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Converting"), std::string::npos) << out;
  EXPECT_EQ(status, kExitFatal);
}

TEST_F(BatchTest, LastFlightOfFiftyFive) {
  for (uint16_t i = 0; i < 55; ++i) {
    rec.records.push_back(record(static_cast<uint16_t>(8 + i / 10), static_cast<uint16_t>(i * 100),
                                 9, i, "25.05.98", static_cast<uint8_t>(i % 36)));
  }
  rec.sizes[0] = 10;
  settings.download_mode = 2;
  const std::string out = run();
  EXPECT_EQ(flt, 55);
  EXPECT_EQ(std::memcmp(faidata[0] + 1, rec.records[54].data() + 1, 8), 0);
  EXPECT_EQ(std::memcmp(faidata[54] + 1, rec.records[0].data() + 1, 8), 0);
  EXPECT_EQ(rec.descriptors(), std::vector<Bytes>{descriptor_of(rec.records[54])});
  EXPECT_EQ(listing(), std::vector<std::string>{"85PK0YAI.KVT"});  // flight 54 % 36 = 18: I
}

TEST_F(BatchTest, DayFilterTakesTheWholeDatePrefix) {
  rec.records = {record(8, 0, 8, 10, "25.05.98", 1), record(8, 10, 8, 20, "25.05.99", 2),
                 record(8, 20, 8, 30, "25.05.98", 3)};
  rec.sizes[0] = 10;
  settings.download_mode = 3;
  std::snprintf(settings.download_date, sizeof settings.download_date, "25.05.98");
  run();
  EXPECT_EQ(rec.descriptors(),
            (std::vector<Bytes>{descriptor_of(rec.records[2]), descriptor_of(rec.records[0])}));
  EXPECT_EQ(listing(), (std::vector<std::string>{"85PK0YA1.KVT", "85PK0YA3.KVT"}));
}

TEST_F(BatchTest, ListEndsAtABadRecordOrEmpty) {
  rec.records = {record(8, 0, 8, 10, "25.05.98", 1), record(8, 10, 8, 20, "25.05.98", 2)};
  rec.corrupt_record = 0;
  settings.download_mode = 0;
  EXPECT_NE(run().find("\rDownloading list: Error reading list!\r\n\rDownloading list: Flight "
                       "recorder is EMPTY!      \r\n"),
            std::string::npos);
  EXPECT_EQ(flt, 0);
}

// The n-th write, flush, close or rename of the flight file fails, for n = 1, 2, ... until a
// run reaches no fault: each failed run says so and leaves the earlier download and no
// temporary file; the run that reaches no fault writes the whole flight.
TEST_F(BatchTest, EveryDiskFaultLeavesTheEarlierDownload) {
  rec.records = {record(8, 0, 8, 300, "25.05.98", 1)};
  rec.sizes[0] = 150;
  rec.sizes[1] = 150;
  settings.overwrite = 1;
  uint64_t n = 1;
  for (;; ++n) {
    SCOPED_TRACE("fault at operation " + std::to_string(n));
    std::ofstream(dir / kFirst, std::ios::binary) << "earlier download";
    flt = 0;
    disk_faults::fail_nth(n);
    int status = 0;
    const std::string out = run(&status);
    rec.stop();
    // Each run starts on a quiet line: what the host sent that the fake did not read goes, and
    // so does what the fake sent that the host did not read.
    for (uint8_t b = 0;;) {
      pollfd p{pty.master(), POLLIN, 0};
      if (poll(&p, 1, 0) <= 0 || read(pty.master(), &b, 1) != 1) break;
    }
    CB_RxClear();
    const bool fired = disk_faults::fired();
    disk_faults::fail_nth(0);
    if (!fired) {
      EXPECT_NE(out.find(line(kFirst, kFinished)), std::string::npos) << out;
      break;
    }
    EXPECT_EQ(out.find("Finished OK!"), std::string::npos) << out;
    EXPECT_TRUE(out.find("Error writing") != std::string::npos ||
                out.find("Can NOT open file! (No space left on device)") != std::string::npos)
        << out;
    EXPECT_NE(status, 0);
    EXPECT_EQ(read_file(dir / kFirst), "earlier download");
    EXPECT_EQ(listing(), std::vector<std::string>{kFirst});
  }
  EXPECT_GT(n, 3u);  // the writes, the flush, the close and the rename
  EXPECT_EQ(read_file(dir / kFirst), expected_file(2));
  EXPECT_EQ(listing(), std::vector<std::string>{kFirst});
}

}  // namespace
