// MD5 message digest (RFC 1321) and the validator's digest run over one global context.
//
// The digest run (MD5Init, MD5Update, MD5Final) also copies every digested byte into the dump
// file "dbg" in the current directory, so that an official can see exactly which bytes a
// signature covers. The md5_* functions are the same digest over a caller's context, with no
// dump file, for code that needs a digest outside a check (signing, tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// RFC 1321 context: chaining words, bit count (low word first), unfinished input block.
struct MD5_CTX {
  uint32_t state[4];
  uint32_t count[2];
  uint8_t buffer[64];
};

// The one context of the digest run; cleared to zero by MD5Final.
extern MD5_CTX ctx;
// Digest of the last finished run, in RFC 1321 byte order.
extern uint8_t MD5digest[16];

// Starts a digest run on ctx and creates the dump file "dbg" (emptied when it exists). A dump
// file left open by an abandoned run is closed first. When "dbg" cannot be created, or is not a
// regular file (a symbolic link is never followed), the run goes on without a dump.
void MD5Init();

// Adds the inputLen bytes to the run, for the dump file (when open) and the digest. The bytes
// are held and digested only when the run is finished, since an abandoned run's digest is
// never needed; runs longer than 2 MiB are dumped and digested in pieces as they go, so
// ctx covers only part of a run until MD5Final. The dump is complete at MD5Final, and for an
// abandoned run at the next MD5Init and at program end.
void MD5Update(const uint8_t* input, uint16_t inputLen);

// Finishes the run: digests what is held, MD5digest receives the digest, ctx is cleared,
// cheat() sees the complete dump stream, and the dump file is closed.
void MD5Final();

// The MD5 compression function over one 64-byte block (sixteen little-endian words).
void MD5Transform(uint32_t state[4], const uint8_t block[64]);

// Hook that receives the dump file's stream just before it is closed; has no effect.
// stream is null when the run had no dump file.
void cheat(FILE* stream);

// Turns the dump file of the digest run on (the default) or off. Benchmarks and the fuzzer
// switch it off so that they do not write into the current directory; the validator switches
// it off while it checks the file "dbg" itself. md5_dump() tells the current setting.
void md5_set_dump(bool on);
bool md5_dump();

// The digest over a caller's context, without dump file.
void md5_init(MD5_CTX* c);
void md5_update(MD5_CTX* c, const uint8_t* input, size_t len);
void md5_final(MD5_CTX* c, uint8_t digest[16]);
// One-shot digest of len bytes.
void md5_bytes(const uint8_t* data, size_t len, uint8_t digest[16]);
