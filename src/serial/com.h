// Register layer of the serial port driver: over termios on POSIX systems (com_posix.cpp),
// over the Win32 communications functions on Windows (com_win.cpp). It works on the current
// port chosen by CB_Init (cb.h); programs use CB_Init and never call these directly, except
// ComRestore, which may be called at any time and more than once.
#pragma once

#include <cstdint>

// Saves the settings (termios; on Windows the DCB and the time-outs) of the current port
// (one slot per opened device, up to four) and discards pending input. Unless registered
// already, registers ComRestore as an exit hook (os/exit_hooks.h) whose signal part puts
// every saved setting back before the signal takes its course; ComRestore removes it again.
// Returns 1, or 0 when the settings cannot be read.
int ComStore();

// Programs the current port: raw mode, receiver on, no modem control, no flow control,
// speed in bit/s (50 to 4000000 where the system knows the rate), data bits 5 to 8 (others
// give 8), parity 'E'/'O' in either case (others: none), stop_bits 2 (others: 1). Waits
// 1 ms and discards pending input. Returns 1, or 0 for an unknown speed or a refused
// setting.
int ComInit(uint32_t speed, uint8_t data_bits, char parity, uint8_t stop_bits);

// Starts the service thread of the current port, which calls handler whenever the device
// has data (ier_bits bit 0) or room for the transmit ring's bytes (ier_bits bit 1).
// CB_Init passes 3 and CB_SerialInterrupt. Returns 1, or 0 when no thread can be started.
int ComInteruptEnable(uint8_t ier_bits, void (*handler)());

// Stops the service thread, puts the saved settings back on every saved device, releases
// and closes them. Safe to call again; afterwards no port is open.
void ComRestore();

// One service pass for the current port (the interrupt handler's work): sends queued bytes
// while the device takes them, setting the idle flag when the ring runs empty, and moves
// received bytes into the receive ring as far as it has room (the rest stays in the device).
// Never blocks.
void CB_SerialInterrupt();
