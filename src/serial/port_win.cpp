// serial_port over the Win32 communications functions. The port is opened for overlapped
// I/O (see com_win.cpp).
#include <windows.h>

#include <string>

#include "serial/detail/port.h"

struct serial_port::line_settings {
  DCB dcb{};
  COMMTIMEOUTS timeouts{};
};

namespace {

HANDLE handle_of(intptr_t native) { return reinterpret_cast<HANDLE>(native); }

// The system's text for a Win32 error code, one line without the final period.
std::string system_text(DWORD code) {
  char buf[256] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, buf, sizeof buf, nullptr);
  std::string s(buf, n);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '.'))
    s.pop_back();
  if (s.empty()) s = "system error " + std::to_string(code);
  return s;
}

// A named mutex per port, held while the port is open: the counterpart of the flock of the
// POSIX driver. Windows itself refuses a second open of a COM port, but Wine does not, and
// two programs on one line would take each other's bytes. Returns nullptr when another
// program holds the port.
HANDLE take_port(const std::string& path) {
  std::string name = "Global\\kvt-serial-";
  const size_t skip = path.rfind('\\') == std::string::npos ? 0 : path.rfind('\\') + 1;
  for (size_t i = skip; i < path.size(); ++i) {
    const char c = path[i];
    name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : (c == '/' ? '_' : c);
  }
  const HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
  if (m != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(m);
    return nullptr;
  }
  return m;
}

// A line setting the system refused. The runtime's errno says nothing about a Win32 call,
// so the reason given is the one a refused setting has in practice.
serial_result refused() { return serial_result::fail("speed not supported"); }

}  // namespace

serial_port::serial_port() = default;

serial_port::~serial_port() { close(); }

serial_result serial_port::open(const std::string& device) {
  close();
  // "COM12" is reached as \\.\COM12 (the plain name works for COM1 to COM9 only).
  const bool plain = device.find_first_of("\\/") == std::string::npos;
  const std::string path = plain ? "\\\\.\\" + device : device;
  // No sharing: a port that another program holds refuses the open.
  const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    return serial_result::fail(e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION
                                   ? std::string("in use by another program")
                                   : system_text(e));
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) {
    CloseHandle(h);
    return serial_result::fail("not a serial device");
  }
  const HANDLE port_lock = take_port(path);
  if (port_lock == nullptr) {
    CloseHandle(h);
    return serial_result::fail("in use by another program");
  }
  native_ = reinterpret_cast<intptr_t>(h);
  lock_ = reinterpret_cast<intptr_t>(port_lock);
  device_ = device;
  return serial_result::ok();
}

bool serial_port::is_open() const { return handle_of(native_) != INVALID_HANDLE_VALUE; }

int serial_port::io_number(int slot) const { return slot; }

serial_result serial_port::save_original() {
  if (has_original_) return serial_result::ok();
  if (!original_) original_ = std::make_unique<line_settings>();
  original_->dcb.DCBlength = sizeof original_->dcb;
  const HANDLE h = handle_of(native_);
  if (!GetCommState(h, &original_->dcb) || !GetCommTimeouts(h, &original_->timeouts))
    return serial_result::fail(system_text(GetLastError()));
  has_original_ = 1;
  return serial_result::ok();
}

serial_result serial_port::set_line(uint32_t speed, uint8_t data_bits, char parity,
                                    uint8_t stop_bits) {
  if (speed == 0) return refused();
  const HANDLE h = handle_of(native_);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) return refused();
  dcb.BaudRate = speed;
  dcb.ByteSize = data_bits >= 5 && data_bits <= 8 ? data_bits : 8;
  const char p = static_cast<char>(parity >= 'a' && parity <= 'z' ? parity - 32 : parity);
  dcb.Parity = p == 'E' ? EVENPARITY : p == 'O' ? ODDPARITY : NOPARITY;
  dcb.fParity = dcb.Parity != NOPARITY;
  dcb.StopBits = stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  // Raw bytes both ways: no flow control, no replaced or dropped characters, and a line error
  // does not stop the port.
  dcb.fBinary = TRUE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(h, &dcb)) return refused();
  // A read returns at once with what is there (the service thread waits for characters with
  // WaitCommEvent); a write may take its line time plus a second.
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = MAXDWORD;
  t.ReadTotalTimeoutMultiplier = 0;
  t.ReadTotalTimeoutConstant = 0;
  t.WriteTotalTimeoutMultiplier = 20000 / speed + 1;
  t.WriteTotalTimeoutConstant = 1000;
  if (!SetCommTimeouts(h, &t) || !SetCommMask(h, EV_RXCHAR)) return refused();
  if (!current_) current_ = std::make_unique<line_settings>();
  current_->dcb = dcb;
  current_->timeouts = t;
  Sleep(1);
  PurgeComm(h, PURGE_RXCLEAR);
  return serial_result::ok();
}

void serial_port::discard_input() { PurgeComm(handle_of(native_), PURGE_RXCLEAR); }

void serial_port::restore_original() const noexcept {
  if (has_original_) SetCommState(handle_of(native_), &original_->dcb);
}

void serial_port::close() {
  if (has_original_) {
    has_original_ = 0;
    SetCommState(handle_of(native_), &original_->dcb);
    SetCommTimeouts(handle_of(native_), &original_->timeouts);
  }
  if (is_open()) {
    CloseHandle(handle_of(native_));
    native_ = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
  }
  if (lock_ != 0) {
    CloseHandle(handle_of(lock_));
    lock_ = 0;
  }
  device_.clear();
}
