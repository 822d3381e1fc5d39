// Buffer layer of the serial port driver: the byte-oriented link to the flight recorder.
//
// One port is current at a time. A service thread (playing the UART interrupt handler
// CB_SerialInterrupt, see com.h) moves bytes between the device and two rings:
//   - the transmit ring, CB_TX_SIZE bytes, with a transmitter-idle flag that is 1 only while
//     the ring is empty and the system's terminal driver has taken every byte handed to it
//     (its own output queue, if any, is not counted);
//   - the receive ring, CB_RX_SIZE bytes. Nothing is read from the device while it is full:
//     the bytes wait in the system's driver (and, when that fills, the sender is held back)
//     until the foreground takes from the ring or clears it, which wakes the service thread.
//     So a recorder that sends faster than the host takes loses no byte.
// Every ring update is done under one mutex, so the foreground, the keep-alive timer thread
// and the service thread may all call in. Counts are read in one access.
#pragma once

#include <cstdint>
#include <string>

constexpr uint16_t CB_TX_SIZE = 500;
constexpr uint16_t CB_RX_SIZE = 3000;

// Highest port number: 4 on POSIX systems (/dev/ttyS0 to /dev/ttyS3), 9 on Windows (COM1 to
// COM9; higher ports are reached by name).
extern const uint8_t CB_MAX_PORT;

// Highest port number that DATA-KVT's -p switch (and a bare number) take: 3 on POSIX systems
// (COM1 to COM3), 9 on Windows.
extern const uint8_t CB_MAX_SWITCH_PORT;

// Device of a port number: 1 to CB_MAX_PORT name /dev/ttyS0 to /dev/ttyS3, on Windows
// \\.\COM1 to \\.\COM9; any other number gives "".
std::string CB_PortDevice(uint8_t port);

// True when a port argument names a device instead of giving a port number: a path (it holds
// a '/') on POSIX systems; on Windows a port name ("COM12", "\\.\COM12", "com3") or a path.
bool CB_IsDeviceName(const char* value);

// Opens port 1 to CB_MAX_PORT (see CB_PortDevice) and makes it current: the device is opened
// without becoming the controlling terminal, taken exclusively (TIOCEXCL and flock; on
// Windows an exclusive open), its settings are saved (ComStore), the line is programmed (ComInit:
// speed in bit/s, data_bits 5-8, parity 'E' or 'O' in either case, anything else none, stop_bits 2
// or else 1), both rings are emptied, the idle flag is set and the service thread is started
// (ComInteruptEnable). Returns 1 on success. On failure returns 0, the device is left as it was,
// and CB_ErrorText() names the device and the system's reason.
int CB_Init(uint8_t port, uint32_t speed, uint8_t data_bits, char parity, uint8_t stop_bits);

// As above for a device path (/dev/ttyUSB0, a pseudo-terminal ...; on Windows a port name,
// "COM12" or "\\.\COM12").
int CB_Init(const std::string& device, uint32_t speed, uint8_t data_bits, char parity,
            uint8_t stop_bits);

// The reason of the last failed CB_Init, one line without line end, e.g.
// "Can NOT open serial port /dev/ttyS0: Permission denied (the user must be a member of
// group dialout, which owns the device)". Empty after a successful CB_Init.
const std::string& CB_ErrorText();

// Device path of the current port, "" when none is open.
const std::string& CB_Device();

// Queues one byte for sending. When the transmitter is idle and the ring is empty the byte
// is written to the device at once; otherwise it is queued, waiting while the ring holds
// CB_TX_SIZE bytes. Without an open port the byte is discarded.
void CB_Putc(uint8_t byte);

// Takes the oldest received byte, waiting without limit until one is there; callers ask
// CB_RxBuffData() first. Without an open port it returns 0 at once.
uint8_t CB_Getc();

// Number of bytes in the receive ring (0 to CB_RX_SIZE).
uint16_t CB_RxBuffData();

// Number of bytes still queued in the transmit ring; 0 means all were handed to the device.
uint16_t CB_TxBuffData();

// Discards everything in the receive ring; the next byte received is stored at its start.
void CB_RxClear();

// Transmitter-idle flag (see above). For tests and diagnostics.
uint8_t CB_TxIdle();
