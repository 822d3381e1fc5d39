/*
 * Runs the link checksum in crcval, which carries over between calc_crc calls.
 */
#include "common/crc_eng.h"

uint8_t crcval = 0xFF;

uint8_t calc_crc(uint8_t byte) {
  crcval = crc_step(crcval, byte);
  return byte;
}

void crc_init(uint8_t* registers, uint8_t n) {
  for (uint8_t i = 0; i < n; ++i) registers[i] = 0xFF;
}
