// The POSIX calls that the Windows build supplies (src/common/posix_win.h).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>

TEST(PosixWin, MemrchrFindsTheLastByte) {
  const char text[] = "a\0b\0c";
  EXPECT_EQ(memrchr(text, 0, 5), text + 3);
  EXPECT_EQ(memrchr(text, 'a', 5), text);
  EXPECT_EQ(memrchr(text, 'x', 5), nullptr);
  EXPECT_EQ(memrchr(text, 'a', 0), nullptr);
  // Longer runs go word by word: every position, with the byte also before it.
  char block[50];
  for (size_t at = 0; at < sizeof block; ++at) {
    std::memset(block, 'x', sizeof block);
    block[0] = 0x1A;
    block[at] = 0x1A;
    EXPECT_EQ(memrchr(block, 0x1A, sizeof block), block + at) << at;
    EXPECT_EQ(memrchr(block + 1, 0x1A, sizeof block - 1), at > 0 ? block + at : nullptr) << at;
  }
}

TEST(PosixWin, FmemopenReadsACopyOfTheBytes) {
  unsigned char bytes[] = {'K', 0, '\r', '\n', 0xFF};
  FILE* f = fmemopen(bytes, sizeof bytes, "rb");
  ASSERT_NE(f, nullptr);
  bytes[0] = 'X';  // a copy: later changes do not show
  unsigned char back[8] = {};
  EXPECT_EQ(std::fread(back, 1, sizeof back, f), sizeof bytes);
  EXPECT_EQ(back[0], 'K');
  EXPECT_EQ(std::memcmp(back + 1, bytes + 1, sizeof bytes - 1), 0);
  std::fclose(f);
  EXPECT_EQ(fmemopen(bytes, sizeof bytes, "wb"), nullptr);
}

namespace {
volatile std::sig_atomic_t seen = 0;
void count(int sig) { seen = sig; }
}  // namespace

TEST(PosixWin, SigactionInstallsAndReportsHandlers) {
  struct sigaction sa {
  }, old{}, now{};
  sa.sa_handler = count;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGTERM, &sa, &old), 0);
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);  // asking changes nothing
  EXPECT_EQ(now.sa_handler, count);
  std::raise(SIGTERM);
  EXPECT_EQ(seen, SIGTERM);
  EXPECT_EQ(sigaction(SIGTERM, &old, nullptr), 0);
  // Signals the runtime lacks are kept and reported back, never delivered.
  ASSERT_EQ(sigaction(SIGHUP, &sa, nullptr), 0);
  ASSERT_EQ(sigaction(SIGHUP, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, count);
}
