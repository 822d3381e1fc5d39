#include "vali/pubring.h"

#include <cstring>

rsa_public_key publicKey;

bool RSAExtractKey(int16_t keyId) {
  if (keyId < 0) {
    publicKey = KavtorKey;
    return true;
  }
  std::memset(&publicKey, 0, sizeof publicKey);
  const int ring = keyId >> 12;
  const int index = keyId & 0xFFF;
  const uint8_t* table;
  int size;
  switch (ring) {
    case 0:
      table = keys192;
      size = kRing0Record;
      break;
    case 1:
      table = keys320;
      size = kRing1Record;
      break;
    case 2:
      table = keys480;
      size = kRing2Record;
      break;
    default:
      return false;
  }
  if (index >= kRingKeys) return false;
  const uint8_t* rec = table + index * size;
  const uint16_t bits = static_cast<uint16_t>(rec[2] | rec[3] << 8);
  // The record has room for (size - 5) / 2 pairs; a bits field claiming more is not trusted.
  int len = bits / 8;
  if (len > (size - 5) / 2) len = (size - 5) / 2;
  publicKey.bits = bits;
  for (int j = 0; j < len; ++j) {
    publicKey.modulus[127 - j] = rec[4 + 2 * j];
    publicKey.exponent[127 - j] = rec[5 + 2 * j];
  }
  return true;
}
