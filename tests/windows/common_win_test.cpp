// The Windows platform files of src/common: the byte searches, the ending signals of the exit
// hooks, and the file calls of the download and of the verifier's dump.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "common/byte_search.h"
#include "common/exit_hooks_signals.h"
#include "common/file_identity.h"
#include "common/file_replace.h"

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
