// Start-up of every Windows program of the project, linked into each executable (not part of
// a module library, so no reference is needed to pull it in). The programs write their own
// CR LF line ends and read flight files byte for byte, so every stream and every file opened
// without an explicit mode is binary: the C runtime would otherwise turn "\r\n" into
// "\r\r\n" on standard output. A console program must never open a window, so the system's
// error dialogs are off as well (a validation server runs the program unattended).
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

namespace {

struct binary_stream_mode {
  binary_stream_mode() {
    _fmode = _O_BINARY;
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  }
} binary_streams;

}  // namespace
