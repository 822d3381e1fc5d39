// The few POSIX calls that the shared sources use, for the Windows build, over the C runtime
// of MinGW-w64. CMake puts this header in front of every source of a Windows build, so the
// shared sources stay free of platform conditionals. What Windows has no counterpart for
// becomes a documented no-op:
//   - memory streams: fmemopen reads from a temporary copy;
//   - files: lstat is stat (a symbolic link is not followed specially), O_NOFOLLOW is 0,
//     O_CLOEXEC is the runtime's no-inherit flag, fsync is _commit, fchmod does nothing
//     (a Windows file has no permission bits to give it);
//   - signals: sigaction over the runtime's signal(). SIGINT is Ctrl+C, SIGQUIT is the
//     runtime's SIGBREAK (Ctrl+Break); SIGHUP is accepted and never arrives; SIGTERM arrives
//     only from raise(). The handler is called as with SA_RESETHAND, so a handler that wants to
//     stay installed installs itself again.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef __cplusplus
#include <cstring>
#endif

#define getc_unlocked _getc_nolock

#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
#ifndef SIGHUP
#define SIGHUP 1
#endif
#ifndef SIGQUIT
#define SIGQUIT SIGBREAK  // Ctrl+Break, the console's counterpart of the terminal's Ctrl+backslash
#endif
#define SA_RESTART 0x10000000
#define SA_SIGINFO 0x00000004

#ifdef __cplusplus

inline int lstat(const char* path, struct stat* st) { return stat(path, st); }
inline int fsync(int fd) { return _commit(fd); }
inline int fchmod(int, int) { return 0; }

// The last byte c among the n bytes at s, or nullptr.
const void* memrchr(const void* s, int c, size_t n);

// A stream over a copy of the size bytes at buf, for reading ("rb"; other modes fail): a
// temporary file that the system deletes when the stream is closed.
FILE* fmemopen(void* buf, size_t size, const char* mode);

typedef int sigset_t;
struct siginfo_t;
struct sigaction {
  void (*sa_handler)(int);
  void (*sa_sigaction)(int, siginfo_t*, void*);
  sigset_t sa_mask;
  int sa_flags;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"  // the POSIX function shares the structure's name
inline int sigemptyset(sigset_t* set) {
  *set = 0;
  return 0;
}
// Installs act (when given) for sig and reports the previous disposition in old (when given).
int sigaction(int sig, const struct sigaction* act, struct sigaction* old);
#pragma GCC diagnostic pop

#endif
