// The C runtime's stat gives no file number on Windows (st_ino is 0), so the identity is the
// volume serial number and file index of the system's handle information. Each step costs
// more than the one before, so the cheaper ones decide where they can:
//   - the sizes: two names of one file give one size, read from the open handle and from the
//     name's attributes without opening it (an open costs a round trip to the server under
//     Wine, about 0.2 ms);
//   - the file indexes, once the name is opened: a status query of the file system;
//   - the volume serials, only when the indexes match: the full handle information asks the
//     volume for its serial, which costs as much as an open on some systems (about 1 ms a
//     call under Wine). Two different files on one volume never get this far.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <winternl.h>

#include <cstdint>

#include "os/file_identity.h"
#include "os/wide_names.h"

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
  return h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, info) != 0;
}

// The file's index as the handle information gives it, from the cheap query where it can.
bool index_of_handle(HANDLE h, uint64_t* index) {
  if (h == INVALID_HANDLE_VALUE) return false;
  if (file_index(h, index)) return true;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!identity(h, &info)) return false;
  *index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  return true;
}

// Opens path for reading its identity: no access rights are needed for that, and any
// sharing mode lets it open.
HANDLE open_for_identity(const char* path) {
  return CreateFileW(wide_name(path).c_str(), 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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
  WIN32_FILE_ATTRIBUTE_DATA named{};
  if (!GetFileAttributesExW(wide_name(path).c_str(), GetFileExInfoStandard, &named)) return false;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(a, &size) &&
      (static_cast<uint64_t>(size.QuadPart) !=
       (static_cast<uint64_t>(named.nFileSizeHigh) << 32 | named.nFileSizeLow)))
    return false;
  const HANDLE b = open_for_identity(path);
  if (b == INVALID_HANDLE_VALUE) return false;
  const bool same = same_identity(a, b);
  CloseHandle(b);
  return same;
}

bool key_of_open_file(int fd, file_key* key) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!identity(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &info)) return false;
  key->volume = info.dwVolumeSerialNumber;
  key->index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  return true;
}

bool name_status(const char* path, struct stat* st) {
  const std::wstring name = wide_name(path);
  if (name.compare(0, 4, L"\\\\?\\") != 0) {
    struct _stat64 wide {};
    if (_wstat64(name.c_str(), &wide) != 0) return false;
    *st = {};
    st->st_dev = wide.st_dev;
    st->st_ino = wide.st_ino;
    st->st_mode = wide.st_mode;
    st->st_nlink = wide.st_nlink;
    st->st_rdev = wide.st_rdev;
    st->st_size = static_cast<_off_t>(wide.st_size);
    st->st_atime = wide.st_atime;
    st->st_mtime = wide.st_mtime;
    st->st_ctime = wide.st_ctime;
    return true;
  }
  // The C runtime's status takes no long form (it refuses the '?' of "\\?\"): the attributes
  // of a long name come from the system.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data)) return false;
  *st = {};
  const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool read_only = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  st->st_mode = static_cast<unsigned short>((folder ? _S_IFDIR : _S_IFREG) | _S_IREAD |
                                            (read_only ? 0 : _S_IWRITE));
  st->st_nlink = 1;
  st->st_size = static_cast<_off_t>(uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow);
  return true;
}

int open_unfollowed(const char* path, int flags, int mode) {
  return _wopen(wide_name(path).c_str(), flags | _O_NOINHERIT, mode);
}

bool index_of_open_file(int fd, uint64_t* index) {
  return index_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), index);
}

bool same_open_file(int fd, int other) {
  uint64_t a = 0, b = 0;
  if (index_of_open_file(fd, &a) && index_of_open_file(other, &b) && a != b) return false;
  file_key ka, kb;
  return key_of_open_file(fd, &ka) && key_of_open_file(other, &kb) && ka == kb;
}

bool index_of_file(const char* path, uint64_t* index) {
  const HANDLE h = open_for_identity(path);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = index_of_handle(h, index);
  CloseHandle(h);
  return ok;
}

bool key_of_file(const char* path, file_key* key) {
  BY_HANDLE_FILE_INFORMATION info{};
  const HANDLE h = open_for_identity(path);
  const bool ok = identity(h, &info);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!ok) return false;
  key->volume = info.dwVolumeSerialNumber;
  key->index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  return true;
}
