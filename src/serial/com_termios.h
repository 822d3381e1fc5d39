// The termios part of the POSIX register layer (com_posix.cpp), apart from com.h so that the
// shared header names no POSIX type.
#pragma once

#include <termios.h>

#include <cstdint>

// The settings ComInit applies, made from t (the device's current settings): the pure part
// of ComInit, kept apart because a pseudo-terminal does not keep every character format.
// Returns 1, or 0 for an unknown speed (t is then unchanged).
int ComLineSettings(termios& t, uint32_t speed, uint8_t data_bits, char parity, uint8_t stop_bits);
