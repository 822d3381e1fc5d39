#include "common/posix_win.h"

#include <windows.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

const void* memrchr(const void* s, int c, size_t n) {
  // Eight bytes at a time from the end: the verifier searches every 64 KiB block it reads.
  const unsigned char* p = static_cast<const unsigned char*>(s);
  const unsigned char ch = static_cast<unsigned char>(c);
  while (n % 8 != 0) {
    --n;
    if (p[n] == ch) return p + n;
  }
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const uint64_t pattern = kOnes * ch;
  for (; n >= 8; n -= 8) {
    uint64_t word;
    std::memcpy(&word, p + n - 8, 8);
    const uint64_t x = word ^ pattern;  // a zero byte where the word holds ch
    if (((x - kOnes) & ~x & kHighs) == 0) continue;
    for (size_t i = n; i-- > n - 8;)
      if (p[i] == ch) return p + i;
  }
  return nullptr;
}

FILE* fmemopen(void* buf, size_t size, const char* mode) {
  if (std::strcmp(mode, "rb") != 0 && std::strcmp(mode, "r") != 0) return nullptr;
  char dir[MAX_PATH + 1], path[MAX_PATH + 1];
  if (GetTempPathA(sizeof dir, dir) == 0 || GetTempFileNameA(dir, "kvt", 0, path) == 0)
    return nullptr;
  // "D": the runtime deletes the file when the stream is closed.
  FILE* f = std::fopen(path, "w+bD");
  if (f == nullptr) {
    DeleteFileA(path);
    return nullptr;
  }
  if (std::fwrite(buf, 1, size, f) != size || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

namespace {

// Dispositions of the signals the runtime does not know (SIGHUP, SIGQUIT): kept, never used.
constexpr int kMaxSignal = 32;
void (*unknown_handlers[kMaxSignal])(int);

bool runtime_signal(int sig) {
  return sig == SIGINT || sig == SIGTERM || sig == SIGABRT || sig == SIGFPE || sig == SIGILL ||
         sig == SIGSEGV || sig == SIGBREAK;
}

}  // namespace

int sigaction(int sig, const struct sigaction* act, struct sigaction* old) {
  if (sig <= 0 || sig >= kMaxSignal) return -1;
  void (*want)(int) = act ? act->sa_handler : nullptr;
  void (*previous)(int);
  if (!runtime_signal(sig)) {
    previous = unknown_handlers[sig];
    if (act) unknown_handlers[sig] = want;
  } else if (act) {
    previous = std::signal(sig, want);
  } else {
    previous = std::signal(sig, SIG_DFL);
    std::signal(sig, previous);
  }
  if (previous == SIG_ERR) return -1;
  if (old) {
    *old = {};
    old->sa_handler = previous;
  }
  return 0;
}
