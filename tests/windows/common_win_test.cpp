// The Windows platform files of src/common: the byte searches, the ending signals of the exit
// hooks, the file calls of the download and of the verifier's dump, the file identity and the
// file map.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "os/byte_search.h"
#include "os/exit_hooks_signals.h"
#include "os/file_identity.h"
#include "os/file_map.h"
#include "os/file_replace.h"

TEST(WinByteSearch, FindsTheLastByte) {
  const char text[] = "a\0b\0c";
  EXPECT_EQ(find_last_byte(text, 0, 5), text + 3);
  EXPECT_EQ(find_last_byte(text, 'a', 5), text);
  EXPECT_EQ(find_last_byte(text, 'x', 5), nullptr);
  EXPECT_EQ(find_last_byte(text, 'a', 0), nullptr);
  // Longer runs go word by word: every position, with the byte also before it.
  char block[50];
  for (size_t at = 0; at < sizeof block; ++at) {
    std::memset(block, 'x', sizeof block);
    block[0] = 0x1A;
    block[at] = 0x1A;
    EXPECT_EQ(find_last_byte(block, 0x1A, sizeof block), block + at) << at;
    EXPECT_EQ(find_last_byte(block + 1, 0x1A, sizeof block - 1), at > 0 ? block + at : nullptr)
        << at;
  }
}

// Both searches against a plain byte loop, over lengths around the 16- and 64-byte steps
// and unaligned starts: one match anywhere, two matches, and none.
TEST(WinByteSearch, BothSearchesAgreeWithAByteLoop) {
  char block[300];
  const auto first = [](const char* p, char c, size_t n) -> const void* {
    for (size_t i = 0; i < n; ++i)
      if (p[i] == c) return p + i;
    return nullptr;
  };
  const auto last = [](const char* p, char c, size_t n) -> const void* {
    for (size_t i = n; i-- > 0;)
      if (p[i] == c) return p + i;
    return nullptr;
  };
  for (size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 63u, 64u, 65u, 127u, 128u, 129u, 250u}) {
    for (size_t start : {0u, 3u}) {
      char* p = block + start;
      for (size_t at = 0; at <= n; ++at) {  // at == n: no match
        for (size_t second : {size_t{0}, at / 2, n}) {
          std::memset(block, '\n' + 1, sizeof block);
          block[start + n] = '\n';  // just past the end: never found
          if (at < n) p[at] = '\n';
          if (at < n && second < n) p[second] = '\n';
          EXPECT_EQ(find_byte(p, '\n', n), first(p, '\n', n)) << n << " " << start << " " << at;
          EXPECT_EQ(find_last_byte(p, '\n', n), last(p, '\n', n)) << n << " " << start << " " << at;
        }
      }
    }
  }
}

namespace {
volatile std::sig_atomic_t seen = 0;
void count(int sig) { seen = sig; }
}  // namespace

TEST(WinEndingSignals, InstalledOverTheEarlierDispositions) {
  constexpr int kSignals[] = {SIGINT, SIGTERM, SIGBREAK};
  void (*saved[3])(int);
  for (int i = 0; i < 3; ++i) saved[i] = std::signal(kSignals[i], SIG_DFL);
  std::signal(SIGBREAK, SIG_IGN);
  install_ending_signals(count);
  EXPECT_EQ(earlier_course(SIGINT), EarlierCourse::taken);
  EXPECT_EQ(earlier_course(SIGBREAK), EarlierCourse::ignored);
  EXPECT_EQ(earlier_course(SIGSEGV), EarlierCourse::none);
  std::raise(SIGTERM);
  EXPECT_EQ(seen, SIGTERM);
  for (int i = 0; i < 3; ++i) std::signal(kSignals[i], saved[i]);
}

TEST(WinFileCalls, StatusOpeningAndFlushOfAName) {
  const char* name = "common-win-test.tmp";
  std::remove(name);
  struct stat st {};
  EXPECT_FALSE(name_status(name, &st));
  EXPECT_EQ(open_unfollowed(name, O_WRONLY), -1);
  const int fd = open_unfollowed(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_write(fd, "kvt", 3), 3);
  give_usual_rights(fd);
  EXPECT_TRUE(flush_to_device(fd));
  _close(fd);
  ASSERT_TRUE(name_status(name, &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 3);
  EXPECT_EQ(std::remove(name), 0);
}

namespace {

// A file of the test's own in the current folder, removed at the end.
struct scratch_file {
  std::string name;
  scratch_file(const char* n, const std::vector<uint8_t>& bytes) : name(n) {
    FILE* f = std::fopen(n, "wb");
    EXPECT_TRUE(f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    if (f) std::fclose(f);
  }
  ~scratch_file() { std::remove(name.c_str()); }
  scratch_file(const scratch_file&) = delete;
  scratch_file& operator=(const scratch_file&) = delete;
};

std::vector<uint8_t> counting_bytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(1 + i % 251);
  return v;
}

}  // namespace

// Every spelling of a file's name finds it (case, a folder step, a second link); another
// file on the same volume (of the same size or not), a folder and a missing name do not.
TEST(WinFileCalls, SameFileByIdentity) {
  const scratch_file a("same-a.tmp", counting_bytes(10)), b("same-b.tmp", counting_bytes(10)),
      longer("same-c.tmp", counting_bytes(11));
  ASSERT_TRUE(CreateHardLinkA("same-link.tmp", "same-a.tmp", nullptr));
  FILE* f = std::fopen("same-a.tmp", "rb");
  ASSERT_TRUE(f);
  struct Case {
    const char* path;
    bool same;
  };
  const Case cases[] = {{"same-a.tmp", true},
                        {"SAME-A.TMP", true},
                        {".\\same-a.tmp", true},
                        {"same-link.tmp", true},
                        {"same-b.tmp", false},
                        {"same-c.tmp", false},
                        {".", false},
                        {"same-none.tmp", false}};
  for (const Case& c : cases) EXPECT_EQ(same_file(f, c.path), c.same) << c.path;
  // The number alone is the key's index, and tells the two files of one size apart.
  file_key key{};
  uint64_t index = 0, open_index = 0, other = 0;
  ASSERT_TRUE(key_of_file("SAME-A.TMP", &key));
  ASSERT_TRUE(index_of_file("same-link.tmp", &index));
  ASSERT_TRUE(index_of_open_file(_fileno(f), &open_index));
  ASSERT_TRUE(index_of_file("same-b.tmp", &other));
  FILE* link = std::fopen("same-link.tmp", "rb");
  FILE* b_file = std::fopen("same-b.tmp", "rb");
  ASSERT_TRUE(link && b_file);
  EXPECT_TRUE(same_open_file(_fileno(f), _fileno(link)));
  EXPECT_FALSE(same_open_file(_fileno(f), _fileno(b_file)));
  std::fclose(link);
  std::fclose(b_file);
  std::fclose(f);
  EXPECT_EQ(index, key.index);
  EXPECT_EQ(open_index, key.index);
  EXPECT_NE(other, index);
  EXPECT_FALSE(index_of_file("same-none.tmp", &index));
  std::remove("same-link.tmp");
}

// Windows of the map are the file's bytes at any offset, the stream reads on where it was,
// and a file cut shorter under the map reads as zeros past its new end.
TEST(WinFileMap, WindowsLeaveTheStreamWhereItWas) {
  const std::vector<uint8_t> bytes = counting_bytes(3 << 20);
  const scratch_file s("map.tmp", bytes);
  FILE* f = std::fopen("map.tmp", "rb");
  ASSERT_TRUE(f);
  uint8_t head[100];
  ASSERT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
  file_map map;
  ASSERT_TRUE(map.attach(f));
  EXPECT_EQ(map.file_size(), bytes.size());
  struct Case {
    uint64_t offset;
    size_t length, got;
  };
  const Case cases[] = {{0, 1 << 20, 1 << 20},
                        {12345, 1 << 20, 1 << 20},
                        {bytes.size() - 10, 1 << 20, 10},
                        {bytes.size(), 1 << 20, 0},
                        {5, 3 << 20, (3 << 20) - 5}};
  for (const Case& c : cases) {
    size_t got = 99;
    const uint8_t* w = map.window(c.offset, c.length, &got);
    ASSERT_TRUE(w) << c.offset;
    ASSERT_EQ(got, c.got) << c.offset;
    EXPECT_TRUE(std::equal(w, w + got, bytes.begin() + static_cast<std::ptrdiff_t>(c.offset)))
        << c.offset;
  }
  uint8_t tail[4] = {};
  EXPECT_TRUE(map.read(bytes.size() - 4, tail, 4));
  EXPECT_TRUE(std::equal(tail, tail + 4, bytes.end() - 4));
  EXPECT_FALSE(map.read(bytes.size() - 3, tail, 4));
  size_t none = 99;
  EXPECT_EQ(map.window(bytes.size() + 1, 10, &none), nullptr);
  // The stream goes on after its first 100 bytes.
  EXPECT_EQ(std::ftell(f), 100);
  uint8_t next[100];
  ASSERT_EQ(std::fread(next, 1, sizeof next, f), sizeof next);
  EXPECT_TRUE(std::equal(next, next + 100, bytes.begin() + 100));
  EXPECT_FALSE(map.changed());

  // Cut by another handle: the window reads the bytes up to the cut, then zeros.
  const HANDLE cutter = CreateFileA("map.tmp", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(cutter, INVALID_HANDLE_VALUE);
  LARGE_INTEGER cut{};
  cut.QuadPart = 1000;
  ASSERT_TRUE(SetFilePointerEx(cutter, cut, nullptr, FILE_BEGIN) && SetEndOfFile(cutter));
  CloseHandle(cutter);
  size_t got = 0;
  const uint8_t* w = map.window(900, 200, &got);
  ASSERT_TRUE(w);
  ASSERT_EQ(got, 200u);
  EXPECT_TRUE(std::equal(w, w + 100, bytes.begin() + 900));
  EXPECT_TRUE(std::all_of(w + 100, w + 200, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(map.changed());
  std::fclose(f);
}
