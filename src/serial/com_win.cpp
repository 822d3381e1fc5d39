// The platform part of the register layer on Windows: the service thread and the device I/O
// of the buffer layer (the ports themselves are com_ports.cpp's and port_win.cpp's). A port
// is opened for overlapped I/O, so that the service thread can wait for received characters
// while the foreground writes: reads return at once with what the driver holds, a write
// returns when the driver took its bytes.
#include <windows.h>
// timeapi.h needs the types of windows.h.
#include <timeapi.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "serial/com.h"
#include "serial/driver_state.h"

using serial_driver::service;
using serial_driver::service_stop;

namespace {

// The system timer runs at 1 ms while a port is open: the link's patience and pauses count
// 1 ms sleeps, which the default timer of about 15.6 ms would stretch many times over.
bool fine_timer = false;

HANDLE wake_event = nullptr;  // auto-reset: "look at the transmit ring again"
uint8_t service_ier = 0;

// Received bytes that the service thread read and CB_SerialInterrupt has not taken yet, and
// whether the line is gone. Guarded by stash_mu.
std::mutex stash_mu;
std::vector<uint8_t> stash;
bool line_gone = false;

HANDLE current_handle() {
  const SerialPort* p = serial_driver::current_port();
  return p != nullptr ? reinterpret_cast<HANDLE>(p->native()) : INVALID_HANDLE_VALUE;
}

// Reads what the driver holds now, at most size bytes and never more than are there: a read
// of more bytes than are there may wait for them whatever the time-outs say (Wine's serial
// driver does), so the count comes from ClearCommError first. Returns the count, or -1 when
// the port no longer answers.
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

// Bytes the receive ring can still take beyond what the stash holds for it.
DWORD ring_room() {
  const size_t held = CB_RX_SIZE - serial_driver::rings().rx_count.load();
  std::lock_guard<std::mutex> lock(stash_mu);
  return held > stash.size() ? static_cast<DWORD>(held - stash.size()) : 0;
}

// The reader. Each pass reads once what the driver holds (as much as the receive ring has
// room for) and runs the handler, which moves it into the ring: bytes reach the ring as they
// arrive, however fast they come. A read under Wine takes longer than a byte at 38400 bit/s,
// so a reader that waited for an empty input queue before it handed bytes on would hold them
// back for as long as the recorder sends. While the ring is full nothing is read: the bytes
// stay in the driver's buffer until the foreground takes from the ring (which wakes the
// reader), so none is dropped and the stash never holds more than the ring can take. Then
// the reader waits for the next received character (WaitCommEvent), a wake-up from the
// foreground, or 50 ms, whichever comes first; the time limit covers a driver that reports
// no character events.
void service_loop(HANDLE h, void (*handler)()) {
  OVERLAPPED rd{}, ev{};
  rd.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ev.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  uint8_t buf[1024];
  bool gone = false, waiting = false;
  DWORD mask = 0;
  while (!service_stop.load()) {
    const bool reading = !gone && (service_ier & 1);
    const DWORD room = reading ? ring_room() : 0;
    if (room > 0) {
      const long got = read_now(h, rd, buf, room < sizeof buf ? room : DWORD{sizeof buf});
      std::lock_guard<std::mutex> lock(stash_mu);
      if (got < 0)
        gone = line_gone = true;
      else
        stash.insert(stash.end(), buf, buf + got);
    }
    handler();
    if (service_stop.load()) break;
    // Bytes queued behind a busy transmitter are handed over without waiting (the writes
    // complete before they return, so one pass drains the ring and the next sets idle).
    const bool tx_waiting = (service_ier & 2) && !serial_driver::rings().tx_idle.load();
    if (tx_waiting) continue;
    if (reading && room == 0) {  // full: only the foreground can make room
      WaitForSingleObject(wake_event, 50);
      continue;
    }
    if (!gone && !waiting) {
      ResetEvent(ev.hEvent);
      if (WaitCommEvent(h, &mask, &ev)) continue;  // a character came already
      waiting = GetLastError() == ERROR_IO_PENDING;
    }
    if (!gone && input_waiting(h)) continue;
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

void wake_service() {
  if (wake_event != nullptr) SetEvent(wake_event);
}

void service_new_port() {
  stop_service();
  std::lock_guard<std::mutex> lock(stash_mu);
  stash.clear();
  line_gone = false;
}

void release_service() {
  stop_service();
  if (fine_timer) {
    timeEndPeriod(1);
    fine_timer = false;
  }
}

}  // namespace serial_driver

int ComInteruptEnable(uint8_t ier_bits, void (*handler)()) {
  const HANDLE h = current_handle();
  if (h == INVALID_HANDLE_VALUE || handler == nullptr) return 0;
  serial_driver::stop_service();
  if (wake_event == nullptr) wake_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (wake_event == nullptr) return 0;
  service_ier = ier_bits;
  if (!fine_timer) fine_timer = timeBeginPeriod(1) == TIMERR_NOERROR;
  try {
    service = std::thread(service_loop, h, handler);
  } catch (const std::system_error&) {
    return 0;
  }
  return 1;
}
