#include <windows.h>

#include <cerrno>
#include <cstring>

#include "os/read_open.h"
#include "os/wide_names.h"

FILE* open_to_read(const char* path, std::string* reason) {
  // The C library's open leaves the error of the system call it made; one that failed before
  // reaching the system (a bad argument) leaves none, and errno tells it then.
  const std::wstring name = wide_name(path);  // the name in UTF-8, as every name
  SetLastError(ERROR_SUCCESS);
  FILE* f = _wfopen(name.c_str(), L"rb");
  if (f) return f;
  const int error = errno;
  const DWORD code = GetLastError();
  char text[256] = {};
  const DWORD n = code == ERROR_SUCCESS
                      ? 0
                      : FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, code, 0, text, sizeof text, nullptr);
  std::string s(text, n);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '.'))
    s.pop_back();
  *reason = s.empty() ? std::string(std::strerror(error)) : s;
  return nullptr;
}
