// Register layer of the serial port driver over the Win32 communications functions. The port
// is opened for overlapped I/O, so that the service thread can wait for received characters
// while the foreground writes: reads return at once with what the driver holds, a write
// returns when the driver took its bytes.
#include <windows.h>
// timeapi.h needs the types of windows.h.
#include <timeapi.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "common/exit_hooks.h"
#include "serial/com.h"
#include "serial/driver_state.h"

namespace serial_driver {
std::atomic<int> current_fd{-1};
}

using serial_driver::current_fd;

namespace {

// One opened port with the settings it had before the driver touched it. The fields read by
// the signal handler are set before saved_flag becomes 1.
struct Slot {
  HANDLE h = INVALID_HANDLE_VALUE;
  HANDLE lock = nullptr;  // the port's named mutex, see take_port
  DCB saved{};
  COMMTIMEOUTS saved_timeouts{};
  volatile sig_atomic_t saved_flag = 0;
  std::string device;
};

constexpr int kSlots = 4;
Slot slots[kSlots];
int current_slot = -1;
int restore_hook = -1;  // the exit hook of ComRestore while a setting is saved
// The system timer runs at 1 ms while a port is open: the link's patience and pauses count
// 1 ms sleeps, which the default timer of about 15.6 ms would stretch many times over.
bool fine_timer = false;

std::thread service;
std::atomic<bool> service_stop{false};
HANDLE wake_event = nullptr;  // auto-reset: "look at the transmit ring again"
uint8_t service_ier = 0;

// Received bytes that the service thread read and CB_SerialInterrupt has not taken yet, and
// whether the line is gone. Guarded by stash_mu.
std::mutex stash_mu;
std::vector<uint8_t> stash;
bool line_gone = false;

HANDLE current_handle() { return current_slot >= 0 ? slots[current_slot].h : INVALID_HANDLE_VALUE; }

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

void release(Slot& s) {
  if (s.saved_flag) {
    s.saved_flag = 0;
    SetCommState(s.h, &s.saved);
    SetCommTimeouts(s.h, &s.saved_timeouts);
  }
  if (s.h != INVALID_HANDLE_VALUE) {
    CloseHandle(s.h);
    s.h = INVALID_HANDLE_VALUE;
  }
  if (s.lock != nullptr) {
    CloseHandle(s.lock);
    s.lock = nullptr;
  }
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

void restore_settings_now() {
  for (Slot& s : slots)
    if (s.saved_flag) SetCommState(s.h, &s.saved);
}


// Reads what the driver holds now, never more: a read of more bytes than are there may wait
// for them whatever the time-outs say (Wine's serial driver does), so the count comes from
// ClearCommError first. Returns the count, or -1 when the port no longer answers.
long read_now(HANDLE h, OVERLAPPED& ov, uint8_t* buf, DWORD size) {
  DWORD errors = 0;
  COMSTAT stat{};
  if (!ClearCommError(h, &errors, &stat)) return -1;
  const DWORD want = stat.cbInQue < size ? stat.cbInQue : size;
  if (want == 0) return 0;
  ResetEvent(ov.hEvent);
  DWORD got = 0;
  if (!ReadFile(h, buf, want, &got, &ov)) {
    if (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(h, &ov, &got, TRUE)) return -1;
  }
  return static_cast<long>(got);
}

// True when received bytes wait in the driver.
bool input_waiting(HANDLE h) {
  DWORD errors = 0;
  COMSTAT stat{};
  return ClearCommError(h, &errors, &stat) && stat.cbInQue > 0;
}

// The reader: drains the driver into the stash, runs the handler, then waits for the next
// received character (WaitCommEvent), a wake-up from the foreground, or 50 ms, whichever
// comes first; the time limit covers a driver that reports no character events.
void service_loop(HANDLE h, void (*handler)()) {
  OVERLAPPED rd{}, ev{};
  rd.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ev.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  uint8_t buf[1024];
  bool gone = false, waiting = false;
  DWORD mask = 0;
  while (!service_stop.load()) {
    if (!gone && (service_ier & 1)) {
      for (;;) {
        const long got = read_now(h, rd, buf, sizeof buf);
        std::lock_guard<std::mutex> lock(stash_mu);
        if (got < 0) {
          gone = line_gone = true;
          break;
        }
        if (got == 0) break;
        stash.insert(stash.end(), buf, buf + got);
      }
    }
    handler();
    if (service_stop.load()) break;
    // Bytes queued behind a busy transmitter are handed over without waiting (the writes
    // complete before they return, so one pass drains the ring and the next sets idle).
    const bool tx_waiting = (service_ier & 2) && !serial_driver::rings().tx_idle.load();
    if (!gone && !waiting) {
      ResetEvent(ev.hEvent);
      if (WaitCommEvent(h, &mask, &ev)) continue;  // a character came already
      waiting = GetLastError() == ERROR_IO_PENDING;
    }
    if (tx_waiting || (!gone && input_waiting(h))) continue;
    const HANDLE events[2] = {ev.hEvent, wake_event};
    const DWORD w = waiting ? WaitForMultipleObjects(2, events, FALSE, 50)
                            : WaitForSingleObject(wake_event, gone ? 100 : 50);
    if (waiting && w == WAIT_OBJECT_0) waiting = false;
  }
  if (waiting) {
    CancelIoEx(h, &ev);
    DWORD ignored = 0;
    GetOverlappedResult(h, &ev, &ignored, TRUE);  // mask must outlive the wait
  }
  CloseHandle(rd.hEvent);
  CloseHandle(ev.hEvent);
}

}  // namespace

const uint8_t CB_MAX_PORT = 9;
const uint8_t CB_MAX_SWITCH_PORT = 9;

std::string CB_PortDevice(uint8_t port) {
  if (port < 1 || port > CB_MAX_PORT) return "";
  return "\\\\.\\COM" + std::to_string(port);
}

bool CB_IsDeviceName(const char* value) {
  return std::strchr(value, '/') != nullptr || std::strchr(value, '\\') != nullptr ||
         (std::strlen(value) > 3 && (value[0] == 'C' || value[0] == 'c') &&
          (value[1] == 'O' || value[1] == 'o') && (value[2] == 'M' || value[2] == 'm'));
}

namespace serial_driver {

long port_write(int fd, const uint8_t* data, size_t n) {
  (void)fd;
  const HANDLE h = current_handle();
  if (h == INVALID_HANDLE_VALUE) return -1;
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD done = 0;
  if (!WriteFile(h, data, static_cast<DWORD>(n), &done, &ov)) {
    if (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(h, &ov, &done, TRUE)) done = 0;
  }
  CloseHandle(ov.hEvent);
  return static_cast<long>(done);
}

long port_read(int fd, uint8_t* buf, size_t n) {
  (void)fd;
  std::lock_guard<std::mutex> lock(stash_mu);
  if (stash.empty()) return line_gone ? -1 : 0;
  const size_t take = n < stash.size() ? n : stash.size();
  std::memcpy(buf, stash.data(), take);
  stash.erase(stash.begin(), stash.begin() + static_cast<std::ptrdiff_t>(take));
  return static_cast<long>(take);
}

int open_port(const std::string& device, std::string& err) {
  const std::string head = "Can NOT open serial port " + device + ": ";
  int slot = -1;
  for (int i = 0; i < kSlots; ++i)
    if (!slots[i].saved_flag && slots[i].h == INVALID_HANDLE_VALUE) {
      slot = i;
      break;
    }
  if (slot < 0) {
    err = head + "too many serial ports opened";
    return 0;
  }
  // "COM12" is reached as \\.\COM12 (the plain name works for COM1 to COM9 only).
  const bool plain = device.find_first_of("\\/") == std::string::npos;
  const std::string path = plain ? "\\\\.\\" + device : device;
  // No sharing: a port that another program holds refuses the open.
  const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    err = head + (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION
                      ? std::string("in use by another program")
                      : system_text(e));
    return 0;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) {
    CloseHandle(h);
    err = head + "not a serial device";
    return 0;
  }
  const HANDLE port_lock = take_port(path);
  if (port_lock == nullptr) {
    CloseHandle(h);
    err = head + "in use by another program";
    return 0;
  }
  stop_service();  // the buffer layer serves one port: the new one from now on
  slots[slot].h = h;
  slots[slot].lock = port_lock;
  slots[slot].device = device;
  current_slot = slot;
  current_fd = slot;
  {
    std::lock_guard<std::mutex> lock(stash_mu);
    stash.clear();
    line_gone = false;
  }
  return 1;
}

void release_current_port() {
  stop_service();
  if (current_slot < 0) return;
  Slot& s = slots[current_slot];
  current_slot = -1;
  current_fd = -1;
  release(s);
}

void wake_service() {
  if (wake_event != nullptr) SetEvent(wake_event);
}

void stop_service() {
  if (!service.joinable()) return;
  service_stop = true;
  wake_service();
  service.join();
  service_stop = false;
}

}  // namespace serial_driver

int ComStore() {
  if (current_slot < 0) return 0;
  Slot& s = slots[current_slot];
  if (!s.saved_flag) {
    s.saved.DCBlength = sizeof s.saved;
    if (!GetCommState(s.h, &s.saved) || !GetCommTimeouts(s.h, &s.saved_timeouts)) return 0;
    s.saved_flag = 1;
  }
  PurgeComm(s.h, PURGE_RXCLEAR);
  // From now on an ending signal puts the settings back, and so does the exit.
  if (restore_hook < 0) restore_hook = add_exit_hook(ComRestore, restore_settings_now);
  return 1;
}

int ComInit(uint32_t speed, uint8_t data_bits, char parity, uint8_t stop_bits) {
  errno = 0;
  if (current_slot < 0 || speed == 0) return 0;
  const HANDLE h = slots[current_slot].h;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) return 0;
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
  if (!SetCommState(h, &dcb)) return 0;
  // A read returns at once with what is there (the service thread waits for characters with
  // WaitCommEvent); a write may take its line time plus a second.
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = MAXDWORD;
  t.ReadTotalTimeoutMultiplier = 0;
  t.ReadTotalTimeoutConstant = 0;
  t.WriteTotalTimeoutMultiplier = 20000 / speed + 1;
  t.WriteTotalTimeoutConstant = 1000;
  if (!SetCommTimeouts(h, &t) || !SetCommMask(h, EV_RXCHAR)) return 0;
  Sleep(1);
  PurgeComm(h, PURGE_RXCLEAR);
  return 1;
}

int ComInteruptEnable(uint8_t ier_bits, void (*handler)()) {
  if (current_slot < 0 || handler == nullptr) return 0;
  serial_driver::stop_service();
  if (wake_event == nullptr) wake_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (wake_event == nullptr) return 0;
  service_ier = ier_bits;
  if (!fine_timer) fine_timer = timeBeginPeriod(1) == TIMERR_NOERROR;
  try {
    service = std::thread(service_loop, slots[current_slot].h, handler);
  } catch (const std::system_error&) {
    return 0;
  }
  return 1;
}

void ComRestore() {
  serial_driver::stop_service();
  if (fine_timer) {
    timeEndPeriod(1);
    fine_timer = false;
  }
  current_fd = -1;
  current_slot = -1;
  for (Slot& s : slots) release(s);
  remove_exit_hook(restore_hook);
  restore_hook = -1;
  // Wake anybody still waiting on the rings; without a port they return at once.
  auto& r = serial_driver::rings();
  std::lock_guard<std::mutex> lock(r.mu);
  r.tx_room.notify_all();
  r.rx_data.notify_all();
}
