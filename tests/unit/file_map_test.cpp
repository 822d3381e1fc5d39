#include "os/file_map.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const size_t kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));

uint8_t byte_at(size_t offset) { return static_cast<uint8_t>(1 + offset % 251); }

// A file on disk of the given size, no byte of it zero, open for reading.
struct disk_file {
  fs::path path;
  FILE* f = nullptr;
  disk_file(const char* name, size_t size)
      : path(fs::temp_directory_path() /
             ("file_map_" + std::string(name) + "_" + std::to_string(getpid()))) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = byte_at(i);
    FILE* out = std::fopen(path.c_str(), "wb");
    EXPECT_TRUE(out && std::fwrite(bytes.data(), 1, size, out) == size);
    if (out) std::fclose(out);
    f = std::fopen(path.c_str(), "rb");
    EXPECT_TRUE(f);
  }
  ~disk_file() {
    if (f) std::fclose(f);
    fs::remove(path);
  }
  disk_file(const disk_file&) = delete;
  disk_file& operator=(const disk_file&) = delete;
  // Cuts the file to size, as another process would.
  void cut(size_t size) const { ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0); }
};

TEST(FileMap, WindowOfAFileCutUnderItReadsZerosPastTheCut) {
  // Two maps hold windows; the file of the one mapped first (deeper in the guard's list, its
  // window starting inside a page) is cut while mapped. Its window reads the file's bytes up to
  // the cut and zeros after it (the rest of the last page from the system, the pages past it
  // from the guard) instead of raising a bus error; only that map is changed.
  disk_file a("a", 5 * kPage), b("b", 5 * kPage);
  file_map ma, mb;
  ASSERT_TRUE(ma.attach(a.f));
  ASSERT_TRUE(mb.attach(b.f));
  size_t got_a = 0, got_b = 0;
  const uint8_t* wa = ma.window(100, 5 * kPage, &got_a);
  const uint8_t* wb = mb.window(0, 5 * kPage, &got_b);
  ASSERT_TRUE(wa && wb);
  ASSERT_EQ(got_a, 5 * kPage - 100);
  EXPECT_EQ(wa[3 * kPage], byte_at(100 + 3 * kPage));  // in the page cache before the cut
  EXPECT_FALSE(ma.changed());

  const size_t cut = 2 * kPage + 300;
  a.cut(cut);
  std::vector<uint8_t> seen(wa, wa + got_a), expected(got_a);
  for (size_t i = 0; i < got_a; ++i) expected[i] = 100 + i < cut ? byte_at(100 + i) : 0;
  EXPECT_EQ(std::mismatch(seen.begin(), seen.end(), expected.begin()).first - seen.begin(),
            static_cast<long>(got_a));
  EXPECT_TRUE(ma.changed());
  EXPECT_FALSE(mb.changed());
  EXPECT_EQ(wb[5 * kPage - 1], byte_at(5 * kPage - 1));

  // Attached again, the map takes the file as it is now.
  ASSERT_TRUE(ma.attach(a.f));
  EXPECT_FALSE(ma.changed());
  EXPECT_EQ(ma.file_size(), cut);
}

TEST(FileMap, BusErrorOutsideTheWindowsTakesItsFormerCourse) {
  // The guard is installed with the window; a bus error it does not own still ends the program
  // as it would have without the guard: a fault in a mapping the map does not know, and one
  // sent by a process.
  disk_file a("outside", 2 * kPage);
  file_map m;
  ASSERT_TRUE(m.attach(a.f));
  size_t got = 0;
  ASSERT_TRUE(m.window(0, kPage, &got));
  const auto fault_outside = [&] {
    void* p = mmap(nullptr, kPage, PROT_READ, MAP_SHARED, fileno(a.f), static_cast<off_t>(kPage));
    if (p == MAP_FAILED || truncate(a.path.c_str(), static_cast<off_t>(kPage)) != 0) return;
    static_cast<void>(*static_cast<volatile const uint8_t*>(p));
    std::_Exit(0);
  };
  const auto sent = [] {
    raise(SIGBUS);
    std::_Exit(0);
  };
#if defined(__SANITIZE_ADDRESS__)
  // Under the address sanitizer its handler was there before the guard: it reports the error.
  EXPECT_DEATH(fault_outside(), "BUS");
  EXPECT_DEATH(sent(), "BUS");
#else
  EXPECT_EXIT(fault_outside(), ::testing::KilledBySignal(SIGBUS), "");
  EXPECT_EXIT(sent(), ::testing::KilledBySignal(SIGBUS), "");
#endif
}

}  // namespace
