/*
 * Turns a signed 16-bit key id into a key record: a negative id copies the built-in key, any other
 * picks a ring by its high bits and a fixed-size record by its low twelve.
 */
#include "vali/pubring.h"

#include <cstring>

rsa_public_key publicKey;

bool extract_key(int16_t keyId, rsa_public_key* key) {
  if (keyId < 0) {
    *key = KavtorKey;
    return true;
  }
  std::memset(key, 0, sizeof *key);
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
  key->bits = bits;
  for (int j = 0; j < len; ++j) {
    // Pair 0 goes to byte 127, so a 192-bit key (len 24) fills bytes 104 to 127.
    key->modulus[127 - j] = rec[4 + 2 * j];
    key->exponent[127 - j] = rec[5 + 2 * j];
  }
  return true;
}

bool RSAExtractKey(int16_t keyId) { return extract_key(keyId, &publicKey); }
