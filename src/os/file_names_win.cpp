// The name calls through the wide-character functions of the system and the C runtime, with
// every name turned from UTF-8 into UTF-16 (os/wide_names.h).
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "os/file_names.h"
#include "os/wide_names.h"

FILE* open_file(const char* path, const char* mode) {
  return _wfopen(wide_name(path).c_str(), wide_text(mode).c_str());
}

bool is_regular_file(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide_name(path).c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return false;
  // A device name ("NUL", "COM1") may still give attributes: only a file on a disk counts.
  const HANDLE h = CreateFileW(wide_name(path).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return true;  // a file that cannot be opened is still a file
  const bool disk = GetFileType(h) == FILE_TYPE_DISK;
  CloseHandle(h);
  return disk;
}

bool is_folder(const char* path) {
  const DWORD attributes = GetFileAttributesW(wide_name(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool remove_file(const char* path) { return DeleteFileW(wide_name(path).c_str()) != 0; }

int make_temporary(std::string* pattern) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const size_t at = pattern->size() >= 6 ? pattern->size() - 6 : 0;
  if (pattern->compare(at, std::string::npos, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  static unsigned long long state = 0;
  state ^= GetTickCount64() * 0x9E3779B97F4A7C15ull ^ GetCurrentProcessId();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    for (size_t i = 0; i < 6; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      (*pattern)[at + i] = kLetters[(state >> 33) % (sizeof kLetters - 1)];
    }
    // Shared for deleting: the exit hooks remove the file while the program still holds it
    // open (the system lets it go with the program's last handle).
    const HANDLE h =
        CreateFileW(wide_name(pattern->c_str()).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD e = GetLastError();
      if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) continue;
      errno = e == ERROR_PATH_NOT_FOUND || e == ERROR_FILE_NOT_FOUND ? ENOENT
              : e == ERROR_ACCESS_DENIED                             ? EACCES
              : e == ERROR_FILENAME_EXCED_RANGE                      ? ENAMETOOLONG
              : e == ERROR_DISK_FULL                                 ? ENOSPC
                                                                     : EIO;
      return -1;
    }
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;  // removed with its last handle, unless kept (a best effort)
    SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) CloseHandle(h);
    return fd;
  }
  errno = EEXIST;
  return -1;
}

bool keep_temporary(int fd) {
  FILE_DISPOSITION_INFO kept{};
  kept.DeleteFile = FALSE;
  return SetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)),
                                    FileDispositionInfo, &kept, sizeof kept) != 0;
}

std::vector<std::string> regular_files_in(const std::string& dir,
                                          const std::function<bool(std::string_view)>& wanted) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const HANDLE h = FindFirstFileW(wide_name((dir + "*").c_str()).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (found.cFileName[0] == L'.') continue;
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) continue;
    std::string name = utf8_text(found.cFileName, wcslen(found.cFileName));
    if (!name.empty() && wanted(name)) names.push_back(std::move(name));
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return names;
}
