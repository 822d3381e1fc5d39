/*
 * Turns each register into two letters by its nibbles: 0xC5 gives 'M', then 'J'.
 */
#include "format/crc_registers.h"

void crc_register_letters(const uint8_t* reg, uint8_t* text) {
  for (int i = 0; i < R_COUNT; ++i) {
    text[2 * i] = static_cast<uint8_t>('A' + (reg[i] >> 4));
    text[2 * i + 1] = static_cast<uint8_t>('E' + (reg[i] & 0x0F));
  }
}
