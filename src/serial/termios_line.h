// Raw serial lines over termios, for the POSIX serial driver (port_posix.cpp) and for the
// recorder emulator, which serves such a line: the line settings of ComInit and the one
// table of the speeds a termios line knows.
#pragma once

#include <termios.h>

#include <cstdint>

// The speed code of `bps` bit/s into *code; false when the system has no code for it.
bool termios_speed_code(uint32_t bps, speed_t* code);

// The bit/s of a speed code; 0 for a code the table does not hold (B0 among them).
uint32_t termios_bps(speed_t code);

// The settings ComInit applies, made from t (the device's current settings): the pure part
// of ComInit, kept apart because a pseudo-terminal does not keep every character format.
// Returns 1, or 0 for an unknown speed (t is then unchanged).
int ComLineSettings(termios& t, uint32_t speed, uint8_t data_bits, char parity, uint8_t stop_bits);
