// The recorder link's wire vocabulary, shared by the host (DATA-KVT) and the recorder
// emulator (kvt-recorder), and the host's two smallest steps on top of the serial driver
// (serial/cb.h): testing for the recorder's ACK and sending a command.
#pragma once

#include <cstdint>

constexpr uint8_t SYN = 0x16;  // wake-up and keep-alive, host to recorder
constexpr uint8_t ACK = 0x06;  // the recorder's ready answer
constexpr uint8_t STX = 0x02;  // starts a command; the command byte follows

// Commands (each sent as STX, command byte).
constexpr uint8_t CMD_LOGBOOK = 0xCD;  // directory records of 95 bytes, a zero first byte ends
constexpr uint8_t CMD_SELECT = 0xCE;   // host sends a 6-byte range descriptor block; ACK
constexpr uint8_t CMD_SIZES = 0xCC;    // 32-byte block: sixteen big-endian block sizes
constexpr uint8_t CMD_BLOCK = 0xE6;    // + n: data block n of the selected range
constexpr uint8_t CMD_DECRYPT = 0xCB;  // 256-byte decrypt table of the selected flight
constexpr uint8_t CMD_MEMINFO = 0xD1;  // 6-byte memory layout record

// A selected range is served in at most this many data blocks, commands 0xE6 to 0xF5.
constexpr int BLOCK_COUNT = 16;
constexpr uint8_t CMD_BLOCK_LAST = CMD_BLOCK + BLOCK_COUNT - 1;

// The test after a wake-up: true when a byte has arrived and it is ACK. A byte that has
// arrived is taken from the receive ring either way.
bool ack_arrived();

// Sends STX and the command byte through the transmit ring.
void send_command(uint8_t command);
