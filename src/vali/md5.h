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

// Starts a digest run on ctx and creates the dump file "dbg" (written over when it exists). The
// dump of an abandoned run is completed first. When "dbg" cannot be created, or is not a
// regular file (a symbolic link is never followed), the run goes on without a dump.
void MD5Init();

// Adds the inputLen bytes to the run, for the dump file (when open) and the digest. The bytes
// are held and digested only when the run is finished, since an abandoned run's digest is
// never needed; runs longer than 2 MiB are dumped and digested in pieces as they go, so
// ctx covers only part of a run until MD5Final. The dump is complete at MD5Final, and for an
// abandoned run at the next MD5Init and at program end.
void MD5Update(const uint8_t* input, uint16_t inputLen);

// Adds len bytes to the run as MD5Update does, but dumps and digests them at once (after the
// bytes held before them) instead of holding a copy: for callers that hand over large pieces
// and need the digest anyway. The run's digest and dump stream are those of MD5Update.
void MD5UpdateNow(const uint8_t* input, size_t len);

// Adds len bytes to the run's dump file only (after the bytes held before them), without
// digesting them: for a run that the caller abandons, or starts over with MD5Init, whatever
// it meets. The run's digest then no longer covers its bytes, so MD5Final must not finish it.
void MD5DumpOnly(const uint8_t* input, size_t len);

// Finishes the run: digests what is held, MD5digest receives the digest, ctx is cleared,
// cheat() sees the complete dump stream, and the dump file is closed (or, in a dump run,
// completed for the next run to write over).
void MD5Final();

// The MD5 compression function over one 64-byte block (sixteen little-endian words).
void MD5Transform(uint32_t state[4], const uint8_t block[64]);

// Hook that receives the dump file's stream just before it is closed; has no effect.
// stream is null when the run had no dump file.
void cheat(FILE* stream);

// A dump run: the checks of one program run share one dump file. "dbg" is opened once, at the
// start when it exists or at the first digest run, and each digest run writes it over in
// place and cuts it to its bytes; it is never written through a link, and never when it is
// message_file (may be null) or standard output. md5_end_dump_run (also at program end) closes
// it. Without a dump run, each digest run opens and closes "dbg" itself.
void md5_begin_dump_run(FILE* message_file);
void md5_end_dump_run();
// True when the dump of the next digest run would be written into the file f reads: the dump
// run's file, or the file named "dbg" in the current folder.
bool md5_dump_target_is(FILE* f);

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
