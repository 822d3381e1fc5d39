// The C runtime's stat gives no file number on Windows (st_ino is 0), so the identity is the
// volume serial number and file index of the system's handle information. The full handle
// information also asks for the volume's serial number, which costs as much as opening a
// file on some systems (about 1 ms a call under Wine); the file index alone comes from the
// file system at the cost of a status query. So the indexes are compared first, and the
// volume serials are fetched only when the indexes match, which two different files on one
// volume never do.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <winternl.h>

#include <cstdint>

#include "common/file_identity.h"

namespace {

using query_file_fn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                       FILE_INFORMATION_CLASS);

// NtQueryInformationFile of the system's ntdll (found at run time, so the programs import
// nothing beyond KERNEL32 and the C runtime), or nullptr.
query_file_fn query_file() {
  static const query_file_fn fn = [] {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll ? reinterpret_cast<query_file_fn>(
                       reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationFile")))
                 : nullptr;
  }();
  return fn;
}

// The file's index on its volume. False when the system does not tell it this way.
bool file_index(HANDLE h, uint64_t* index) {
  const query_file_fn query = query_file();
  if (query == nullptr) return false;
  struct {
    LARGE_INTEGER index_number;
  } internal{};
  IO_STATUS_BLOCK io{};
  if (query(h, &io, &internal, sizeof internal, FileInternalInformation) < 0) return false;
  *index = static_cast<uint64_t>(internal.index_number.QuadPart);
  return true;
}

bool identity(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
  return GetFileInformationByHandle(h, info) != 0;
}

// Whether the open handles a and b reach one file.
bool same_identity(HANDLE a, HANDLE b) {
  uint64_t ia = 0, ib = 0;
  if (file_index(a, &ia) && file_index(b, &ib) && ia != ib) return false;
  BY_HANDLE_FILE_INFORMATION fa{}, fb{};
  return identity(a, &fa) && identity(b, &fb) &&
         fa.dwVolumeSerialNumber == fb.dwVolumeSerialNumber &&
         fa.nFileIndexHigh == fb.nFileIndexHigh && fa.nFileIndexLow == fb.nFileIndexLow;
}

}  // namespace

bool same_file(FILE* f, const char* path) { return same_file(_fileno(f), path); }

bool same_file(int fd, const char* path) {
  const HANDLE a = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (a == INVALID_HANDLE_VALUE) return false;
  // No access rights are needed to read a file's identity; any sharing mode lets it open.
  const HANDLE b = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (b == INVALID_HANDLE_VALUE) return false;
  const bool same = same_identity(a, b);
  CloseHandle(b);
  return same;
}

bool name_status(const char* path, struct stat* st) { return stat(path, st) == 0; }

int open_unfollowed(const char* path, int flags, int mode) {
  return open(path, flags | _O_NOINHERIT, mode);
}
