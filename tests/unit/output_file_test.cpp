// Closing an output file: write errors seen during the writing or only at the close fail,
// and the cut-off file is removed when it is a regular file.
#include "common/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// A stream on a device that takes `room` bytes and then reports it is full.
FILE* device_with_room(size_t room, bool buffered) {
  static size_t left;
  left = room;
  cookie_io_functions_t io{};
  io.write = [](void*, const char*, size_t n) -> ssize_t {
    if (n > left) return -1;
    left -= n;
    return ssize_t(n);
  };
  FILE* f = fopencookie(nullptr, "wb", io);
  if (f != nullptr && !buffered) setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

bool exists(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0;
}

TEST(CloseOutput, AFullDeviceFailsAndTheCutOffRegularFileIsRemoved) {
  char name[] = "/tmp/kvt-output-file.XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string dir = name;
  const std::string file = dir + "/F.IGC";
  const std::string folder = dir + "/folder.IGC";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  struct Case {
    const char* what;
    size_t room;
    bool buffered;
    const std::string& path;
    bool ok, kept;
  };
  const Case cases[] = {
      {"everything fits", 1000, true, file, true, true},
      {"full while writing", 100, false, file, false, false},
      {"full only when the last block is flushed", 100, true, file, false, false},
      {"not a regular file: reported, left alone", 100, false, folder, false, true},
  };
  for (const Case& c : cases) {
    if (!exists(file)) std::fclose(std::fopen(file.c_str(), "wb"));
    FILE* out = device_with_room(c.room, c.buffered);
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 50; ++i) std::fputs("B1000000000000N\r\n", out);  // 850 bytes
    EXPECT_EQ(close_output(out, c.path.c_str()), c.ok) << c.what;
    EXPECT_EQ(exists(c.path), c.kept) << c.what;
  }
  // The real full device: the close fails, the device stays.
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  std::fputs("AKVT\r\n", full);
  EXPECT_FALSE(close_output(full, "/dev/full"));
  EXPECT_TRUE(exists("/dev/full"));
  ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
