// Disk faults: a conversion run with the n-th write, flush, close or rename of its output
// failing, for n = 1, 2, ... until a run reaches no fault. Every failed run must say so and
// leave the destination as it was (an earlier file keeps its bytes, a missing one stays
// missing) and no temporary file behind; the run that reaches no fault writes the whole file.
#include <gtest/gtest.h>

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
using test_files::names_in;
using test_files::read_file;

// No fault outlives its test.
class DiskFaults : public ::testing::Test {
 protected:
  void TearDown() override { disk_faults::fail_nth(0); }

  test_files::scratch_folder dir_{"disk_fault_test"};
};

TEST_F(DiskFaults, EveryFailedConversionLeavesTheDestinationAsItWas) {
  sample_options options;
  options.duration_s = 900;
  ASSERT_FALSE(dir_.path().empty());
  const fs::path in = dir_.path() / "flight.kvt";
  const fs::path out = dir_.path() / "flight.igc";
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
      EXPECT_EQ(names_in(dir_.path()), before);
      if (earlier) {
        EXPECT_EQ(read_file(out), *earlier);
      }
    }
    // A quarter of an hour of fixes makes some ten blocks of IGC text: the writes, then the
    // flush, the close and the rename.
    EXPECT_GT(n, 10u);
    EXPECT_EQ(read_file(out), whole);
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"flight.igc", "flight.kvt"}));
  }
}

}  // namespace
