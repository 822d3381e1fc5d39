// Byte-wise searching and reading, for the hot loops of the verifier and the record walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The first byte c among the n bytes at s, or nullptr (memchr).
const void* find_byte(const void* s, int c, size_t n);

// The last byte c among the n bytes at s, or nullptr (memrchr).
const void* find_last_byte(const void* s, int c, size_t n);

// The next byte of f (as getc gives it: EOF at the end or on an error), without locking the
// stream.
int read_byte(FILE* f);

// Reads up to n bytes of f into dst and returns how many came. Records are short: a byte loop
// over the stream's buffer beats fread's set-up per record.
size_t read_bytes(FILE* f, uint8_t* dst, size_t n);
