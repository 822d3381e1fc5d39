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
#include "serial/detail/driver_state.h"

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
  const serial_port* p = serial_driver::current_port();
  return p != nullptr ? reinterpret_cast<HANDLE>(p->native()) : INVALID_HANDLE_VALUE;
}

// The longest wait for an overlapped call that the system should end by itself (a read of
// bytes that are there, a write within its time-outs, a cancelled wait), in ms. A driver that
// never ends one (a port with nothing attached on some systems) must not hold the program.
constexpr DWORD kSystemPatience = 2000;

// An overlapped call with the memory the system writes when it ends. One that does not end
// in time is cancelled; one that does not end even then is left to the system with its
// memory (finish() returns false and the caller forgets the object), so that a late end
// writes into nothing that is used again.
struct pending_io {
  OVERLAPPED ov{};
  DWORD mask = 0;            // WaitCommEvent's events
  DWORD done = 0;            // the count of a read or write
  uint8_t in[1024];          // what a read puts in
  std::vector<uint8_t> out;  // what a write sends
  pending_io() { ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  ~pending_io() {
    if (ov.hEvent != nullptr) CloseHandle(ov.hEvent);
  }
  pending_io(const pending_io&) = delete;
  pending_io& operator=(const pending_io&) = delete;
  void reset() {
    ResetEvent(ov.hEvent);
    mask = done = 0;
  }
};

// Waits up to patience ms for the call of p on h to end; then cancels it and waits up to
// kSystemPatience more. True when it ended (done then holds its count, 0 for a failed call).
bool finish(HANDLE h, pending_io& p, DWORD patience) {
  if (WaitForSingleObject(p.ov.hEvent, patience) != WAIT_OBJECT_0) {
    CancelIoEx(h, &p.ov);
    if (WaitForSingleObject(p.ov.hEvent, kSystemPatience) != WAIT_OBJECT_0) return false;
  }
  DWORD got = 0;
  p.done = GetOverlappedResult(h, &p.ov, &got, FALSE) ? got : 0;
  return true;
}

// Reads what the driver holds now, at most size bytes and never more than are there: a read
// of more bytes than are there may wait for them whatever the time-outs say (Wine's serial
// driver does), so the count comes from ClearCommError first. Returns the count, or -1 when
// the port no longer answers. *rd is given up (and set to nullptr) when the read never ends.
long read_now(HANDLE h, pending_io*& rd, uint8_t* buf, DWORD size) {
  DWORD errors = 0;
  COMSTAT stat{};
  if (rd == nullptr || !ClearCommError(h, &errors, &stat)) return -1;
  const DWORD want = stat.cbInQue < size ? stat.cbInQue : size;
  if (want == 0) return 0;
  rd->reset();
  DWORD got = 0;
  if (ReadFile(h, rd->in, want, &got, &rd->ov)) {
    std::memcpy(buf, rd->in, got);
    return static_cast<long>(got);
  }
  if (GetLastError() != ERROR_IO_PENDING) return -1;
  if (!finish(h, *rd, kSystemPatience)) {
    rd = nullptr;  // left to the system
    return -1;
  }
  std::memcpy(buf, rd->in, rd->done);
  return static_cast<long>(rd->done);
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

// The pauses of a reader whose driver reports no character events, in ms: the first after a
// byte came or the foreground woke the reader (a request went out, its answer comes soon),
// and the longest, reached by doubling while the line stays quiet.
constexpr DWORD kFirstPause = 1;
constexpr DWORD kLongestPause = 20;

// The reader. Each pass reads once what the driver holds (as much as the receive ring has
// room for) and runs the handler, which moves it into the ring: bytes reach the ring as they
// arrive, however fast they come. A read under Wine takes longer than a byte at 38400 bit/s,
// so a reader that waited for an empty input queue before it handed bytes on would hold them
// back for as long as the recorder sends. While the ring is full nothing is read: the bytes
// stay in the driver's buffer until the foreground takes from the ring (which wakes the
// reader), so none is dropped and the stash never holds more than the ring can take.
//
// Then the reader sleeps until something happens: the next received character
// (WaitCommEvent), a wake-up from the foreground, or 50 ms. A driver may end every wait at
// once without an event (Wine on a pseudo-terminal does, hundreds of times a second), which
// would keep the reader spinning: once a wait ends without one, the port is polled instead,
// after pauses that grow from 1 to 20 ms while nothing comes (an idle port costs about 50
// looks a second) and start short again at each byte and each wake-up.
void service_loop(HANDLE h, void (*handler)()) {
  pending_io* rd = new pending_io;
  pending_io* ev = new pending_io;
  uint8_t buf[1024];
  bool gone = false, waiting = false, events = true;
  DWORD pause = kFirstPause;
  while (!service_stop.load()) {
    const bool reading = !gone && (service_ier & 1);
    const DWORD room = reading ? ring_room() : 0;
    if (room > 0) {
      const long got = read_now(h, rd, buf, room < sizeof buf ? room : DWORD{sizeof buf});
      if (got > 0) pause = kFirstPause;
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
    if (!gone && events && !waiting) {
      ev->reset();
      if (WaitCommEvent(h, &ev->mask, &ev->ov)) {
        if (ev->mask != 0) continue;  // a character came already
        events = false;
      } else {
        waiting = GetLastError() == ERROR_IO_PENDING;
      }
    }
    if (!gone && input_waiting(h)) continue;
    if (waiting) {
      const HANDLE both[2] = {ev->ov.hEvent, wake_event};
      if (WaitForMultipleObjects(2, both, FALSE, 50) == WAIT_OBJECT_0) {
        waiting = false;
        if (ev->mask == 0) events = false;
      }
      continue;
    }
    if (gone) {
      WaitForSingleObject(wake_event, 100);
      continue;
    }
    if (WaitForSingleObject(wake_event, pause) == WAIT_OBJECT_0)
      pause = kFirstPause;
    else
      pause = pause * 2 < kLongestPause ? pause * 2 : kLongestPause;
  }
  if (waiting) {
    // An empty event mask ends a pending wait at once; the cancel is for a driver that does
    // not. The mask is set again for the next reader of the port.
    SetCommMask(h, 0);
    if (!finish(h, *ev, 0)) ev = nullptr;  // left to the system
    SetCommMask(h, EV_RXCHAR);
  }
  delete rd;
  delete ev;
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
  // The bytes go from a copy that stays with the call, in case the system never ends it.
  pending_io* wr = new pending_io;
  wr->out.assign(data, data + n);
  DWORD done = 0;
  if (!WriteFile(h, wr->out.data(), static_cast<DWORD>(n), &done, &wr->ov)) {
    done = 0;
    // The port's write time-outs end a write within its line time plus a second; the wait
    // gives it as long again and more, for a driver that does not keep them.
    if (GetLastError() == ERROR_IO_PENDING) {
      if (!finish(h, *wr, kSystemPatience + 20 * static_cast<DWORD>(n))) return 0;  // left
      done = wr->done;
    }
  }
  delete wr;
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
