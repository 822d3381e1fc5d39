// The C runtime's stat gives no file number on Windows (st_ino is 0), so the identity is the
// volume serial number and file index of the system's handle information.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "common/file_identity.h"

namespace {

bool identity(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
  return h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, info) != 0;
}

}  // namespace

bool same_file(FILE* f, const char* path) { return same_file(_fileno(f), path); }

bool same_file(int fd, const char* path) {
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  if (!identity(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &a)) return false;
  // No access rights are needed to read a file's identity; any sharing mode lets it open.
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool ok = identity(h, &b);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return ok && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool key_of_open_file(int fd, file_key* key) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!identity(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &info)) return false;
  key->volume = info.dwVolumeSerialNumber;
  key->index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  return true;
}

bool name_status(const char* path, struct stat* st) { return stat(path, st) == 0; }

int open_unfollowed(const char* path, int flags, int mode) {
  return open(path, flags | _O_NOINHERIT, mode);
}

bool key_of_file(const char* path, file_key* key) {
  BY_HANDLE_FILE_INFORMATION info{};
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool ok = identity(h, &info);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!ok) return false;
  key->volume = info.dwVolumeSerialNumber;
  key->index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  return true;
}
