// Disk faults: a conversion run with the n-th write, flush, close or rename of its output
// failing, for n = 1, 2, ... until a run reaches no fault. Every failed run must say so and
// leave the destination as it was (an earlier file keeps its bytes, a missing one stays
// missing) and no temporary file behind; the run that reaches no fault writes the whole file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "convert/convert_file.h"
#include "os/detail/disk_faults.h"
#include "testkit/flight_sample.h"
#include "unit/test_files.h"

namespace {

namespace fs = std::filesystem;
using test_files::read_file;

class DiskFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/disk_fault_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    disk_faults::fail_nth(0);
    fs::remove_all(dir_);
  }

  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir_)) n.push_back(e.path().filename());
    std::sort(n.begin(), n.end());
    return n;
  }

  fs::path dir_;
};

TEST_F(DiskFaults, EveryFailedConversionLeavesTheDestinationAsItWas) {
  sample_options options;
  options.duration_s = 900;
  const fs::path in = dir_ / "flight.kvt";
  const fs::path out = dir_ / "flight.igc";
  ASSERT_TRUE(test_files::write_bytes(in, unsigned_sample_file(options)));
  ASSERT_EQ(convert_file(in.c_str(), out.c_str()), conversion::converted);
  const std::string whole = read_file(out);
  // With an earlier IGC file of that name, and without one.
  for (const std::optional<std::string>& earlier :
       {std::optional<std::string>("earlier file"), std::optional<std::string>()}) {
    const std::vector<std::string> before =
        earlier ? std::vector<std::string>{"flight.igc", "flight.kvt"}
                : std::vector<std::string>{"flight.kvt"};
    uint64_t n = 1;
    for (;; ++n) {
      fs::remove(out);
      if (earlier) {
        ASSERT_TRUE(test_files::write_bytes(out, {earlier->begin(), earlier->end()}));
      }
      disk_faults::fail_nth(n);
      const conversion result = convert_file(in.c_str(), out.c_str());
      const bool fired = disk_faults::fired();
      disk_faults::fail_nth(0);
      if (!fired) {
        EXPECT_EQ(result, conversion::converted);
        break;
      }
      SCOPED_TRACE("fault at operation " + std::to_string(n));
      EXPECT_TRUE(result == conversion::write_failed || result == conversion::cannot_write)
          << static_cast<int>(result);
      EXPECT_EQ(names(), before);
      if (earlier) {
        EXPECT_EQ(read_file(out), *earlier);
      }
    }
    // A quarter of an hour of fixes makes some ten blocks of IGC text: the writes, then the
    // flush, the close and the rename.
    EXPECT_GT(n, 10u);
    EXPECT_EQ(read_file(out), whole);
    EXPECT_EQ(names(), (std::vector<std::string>{"flight.igc", "flight.kvt"}));
  }
}

}  // namespace
