// CRC-8 engine shared by the recorder link and the validator.
//
// Polynomial 0x69, register preset 0xFF, bits taken most significant first, no reflection,
// no final XOR. A block followed by its checksum byte folds to 0.
#pragma once

#include <cstdint>

// The link's CRC register, shared by every block transfer of the download program.
extern uint8_t crcval;

// Folds one byte into crcval and returns the byte unchanged, so that sending a byte and
// adding it to the checksum is one step.
uint8_t calc_crc(uint8_t byte);

// Presets n registers to 0xFF.
void crc_init(uint8_t* registers, uint8_t n);

// Folds count bytes of data into *reg. A count of 0 leaves the register unchanged.
void crc_calc(uint8_t* reg, const uint8_t* data, uint16_t count);

// One CRC step: folds byte d into register r and returns the new register.
uint8_t crc_step(uint8_t r, uint8_t d);
