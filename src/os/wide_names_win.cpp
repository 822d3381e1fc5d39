#include <windows.h>

#include <climits>

#include "os/wide_names.h"

namespace {

// The longest plain path a file call takes less room for a file name in a folder that is
// made (folders are limited 12 characters below files).
constexpr size_t kPlainLimit = MAX_PATH - 12;

bool has_prefix(const std::wstring& s, const wchar_t* prefix) {
  return s.compare(0, std::wstring(prefix).size(), prefix) == 0;
}

}  // namespace

std::wstring wide_text(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > INT_MAX) return std::wstring();
  const int n = static_cast<int>(utf8.size());
  const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, nullptr, 0);
  if (wide <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, out.data(), wide);
  return out;
}

std::string utf8_text(const wchar_t* wide, size_t n) {
  if (n == 0 || n > INT_MAX) return std::string();
  const int count = static_cast<int>(n);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, count, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, count, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::wstring wide_name(const char* utf8) {
  std::wstring name = wide_text(utf8);
  if (has_prefix(name, L"\\\\?\\") || has_prefix(name, L"\\\\.\\")) return name;
  // A name that stays short even after the current folder (the longest it can grow to when
  // made full) keeps its plain form, and with it the system's reading of it (devices such
  // as NUL, '/' as a separator).
  if (name.size() + GetCurrentDirectoryW(0, nullptr) < kPlainLimit) return name;
  const DWORD need = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (need == 0) return name;
  std::wstring full(need, L'\0');
  const DWORD got = GetFullPathNameW(name.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) return name;
  full.resize(got);
  // A share (\\server\share\...) takes the long form \\?\UNC\server\share\...
  if (has_prefix(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}
