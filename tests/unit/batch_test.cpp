// The batch download against a scripted recorder on an in-memory line with a fake clock.
#include "data/batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/filout.h"
#include "data/logbook.h"
#include "data/naming.h"
#include "link/keep_alive.h"
#include "link/protocol.h"
#include "os/detail/disk_faults.h"
#include "unit/data_records.h"
#include "unit/fake_recorder.h"
#include "unit/test_files.h"

namespace {

using test_files::read_file;

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A directory record of a flight from start to end (page, offset), flight of the day `f`.
Bytes record(uint16_t start_page, uint16_t start_off, uint16_t end_page, uint16_t end_off,
             const char* date, uint8_t f) {
  return data_records::directory_record()
      .mark(1)
      .span(start_page, start_off, end_page, end_off)
      .date(date)
      .takeoff("10:00:00")
      .landing("11:30:00")
      .pilot("A. Pilot")
      .type("KVT")
      .serial(1234)
      .flight_of_day(f);
}

// The range descriptor the host must send for a record.
Bytes descriptor_of(const Bytes& r) { return {r[2], r[1], r[4], r[6], r[5], r[8]}; }

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kvt-batch-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::snprintf(settings.download_path, sizeof settings.download_path, "%s", dir.c_str());
    settings.toigc = 0;
    settings.download_mode = download_mode::all_flights;
    hotmode = 0;
    wire.set_peer([this](uint8_t b, memory_line& l) { rec.on_byte(b, l); });
    link_set_line(&wire);
    timer.emplace();  // the keep-alive SYN is what the recorder answers first
    ASSERT_TRUE(wire.wait_for_timer());
  }
  void TearDown() override {
    timer.reset();
    hotmode = 0;
    link_set_line(nullptr);
    fs::remove_all(dir);
  }

  // Runs read_logger against the fake and returns what it printed.
  std::string run(int* status = nullptr) {
    char* text = nullptr;
    size_t size = 0;
    filout = open_memstream(&text, &size);
    const int result = read_logger(settings, book);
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
    // Directory iteration has no fixed order; sorting makes the exact comparisons possible.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string path_of(const char* name) const { return (dir / name).string(); }
  std::string line(const char* name, const char* text) const {
    return "\rDownloading " + path_of(name) + ": " + text + "\r\n";
  }
  // Joins the first blocks and, if wanted, the 256-byte table. It reads rec.sizes, so the sizes
  // must be set before it is called.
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

  // The name follows from the record: 8 for 1998, 5 for May, P for day 25, and 0YA for serial 1234
  // in base 36 (34 * 36 + 10). The last character is the flight of the day.
  static constexpr const char* kFirst = "85PK0YA1.KVT";
  // The trailing blanks are printed too and are part of the comparison.
  static constexpr const char* kFinished = "Finished OK!                                  ";

  data_settings settings;  // the run's settings: all flights, no conversion, the test's folder
  logbook book;
  FakeRecorder rec;
  memory_line wire;  // the line to the fake recorder
  std::optional<keep_alive_timer> timer;
  fs::path dir;
};

TEST_F(BatchTest, ReadsAnnouncedBlocksThenTheDecryptTable) {
  // The range is 6000 bytes, exactly the 4000 and 2000 announced in the first two blocks; the zero
  // in sizes[2] ends the list.
  rec.records = {record(8, 0, 8, 6000, "25.05.98", 1)};
  rec.sizes[0] = 4000;
  rec.sizes[1] = 2000;
  rec.sizes[3] = 500;  // behind the end mark: never asked for
  const std::string out = run();
  EXPECT_NE(out.find(line(kFirst, kFinished)), std::string::npos) << out;
  EXPECT_EQ(read_file(dir / kFirst), expected_file(2));
  EXPECT_EQ(listing(), std::vector<std::string>{kFirst});
  // Three commands precede the data, then 0xE6 and 0xE7 ask for blocks 0 and 1. No 0xE9 for block
  // 3 may appear before the final table request.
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
  // 16 * 100 bytes match the range exactly, the largest number of blocks the size table can hold.
  rec.records = {record(8, 0, 8, 1600, "25.05.98", 1)};
  std::fill(rec.sizes.begin(), rec.sizes.end(), 100);
  const std::string out = run();
  EXPECT_NE(out.find(line(kFirst, kFinished)), std::string::npos) << out;
  EXPECT_EQ(read_file(dir / kFirst), expected_file(16));
  const auto cmds = rec.commands();
  ASSERT_EQ(cmds.size(), 3u + 16u + 1u);
  // The last block, 15, is 0xE6 + 15 = 0xF5, after the three opening commands.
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
  // The list stops after the three opening commands: no block command was sent for the 40000 bytes
  // announced.
  EXPECT_EQ(rec.commands(), (std::vector<uint8_t>{0xCD, 0xCE, 0xCC}));
}

TEST_F(BatchTest, MissingDecryptTableStillFinishes) {
  rec.records = {record(8, 0, 8, 100, "25.05.98", 1)};
  rec.sizes[0] = 100;
  rec.no_decrypt = true;
  const std::string out = run();
  EXPECT_NE(out.find(line(kFirst, kFinished)), std::string::npos) << out;
  // The file holds the block alone, without the 256 bytes of the table.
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
  // One of two flights arrived, which gives the minor status; when the only flight fails, the
  // status is kExitFatal.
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
  settings.download_mode = download_mode::last_flight;
  const std::string out = run();
  EXPECT_EQ(book.flt, 55);
  EXPECT_EQ(std::memcmp(book.faidata[0] + 1, rec.records[54].data() + 1, 8), 0);
  EXPECT_EQ(std::memcmp(book.faidata[54] + 1, rec.records[0].data() + 1, 8), 0);
  EXPECT_EQ(rec.descriptors(), std::vector<Bytes>{descriptor_of(rec.records[54])});
  EXPECT_EQ(listing(), std::vector<std::string>{"85PK0YAI.KVT"});  // flight 54 % 36 = 18: I
}

TEST_F(BatchTest, DayFilterTakesTheWholeDatePrefix) {
  rec.records = {record(8, 0, 8, 10, "25.05.98", 1), record(8, 10, 8, 20, "25.05.99", 2),
                 record(8, 20, 8, 30, "25.05.98", 3)};
  rec.sizes[0] = 10;
  settings.download_mode = download_mode::day;
  std::snprintf(settings.download_date, sizeof settings.download_date, "25.05.98");
  run();
  EXPECT_EQ(rec.descriptors(),
            (std::vector<Bytes>{descriptor_of(rec.records[2]), descriptor_of(rec.records[0])}));
  EXPECT_EQ(listing(), (std::vector<std::string>{"85PK0YA1.KVT", "85PK0YA3.KVT"}));
}

TEST_F(BatchTest, ListEndsAtABadRecordOrEmpty) {
  rec.records = {record(8, 0, 8, 10, "25.05.98", 1), record(8, 10, 8, 20, "25.05.98", 2)};
  rec.corrupt_record = 0;
  settings.download_mode = download_mode::interactive;
  EXPECT_NE(run().find("\rDownloading list: Error reading list!\r\n\rDownloading list: Flight "
                       "recorder is EMPTY!      \r\n"),
            std::string::npos);
  EXPECT_EQ(book.flt, 0);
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
    book.flt = 0;  // each run reads the logbook afresh
    disk_faults::fail_nth(n);
    int status = 0;
    const std::string out = run(&status);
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
