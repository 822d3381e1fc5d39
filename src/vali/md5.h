// MD5 message digest (RFC 1321), and the validator's digest runs.
//
// A digest run (digest_run) is the digest of one check: it also copies every digested byte into
// the dump file "dbg" in the current directory (digest_dump), so that an official can see
// exactly which bytes a signature covers. Each check owns its run; a run made without a dump
// writes no file, so checks in several threads at once share nothing. The names MD5Init,
// MD5Update, MD5Final, ctx and MD5digest are the program's one default run, which dumps into
// the program's dump file. The md5_* functions are the digest over a caller's context, with no
// dump file, for code that needs a digest outside a check (signing, tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// RFC 1321 context: chaining words, bit count (low word first), unfinished input block.
struct MD5_CTX {
  uint32_t state[4];
  uint32_t count[2];
  uint8_t buffer[64];
};

class digest_run;

// The dump file "dbg" of the current folder, written by the digest runs that are given it. A
// dump run: the checks of one program run share one dump file. "dbg" is opened once, at the
// start when it exists or at the first digest run, and each digest run writes it over in
// place and cuts it to its bytes; it is never written through a link, and never when it is
// the message file (may be null) or standard output. end_run closes it, and ends the run that
// writes it as an abandoned one. Without a dump run, each digest run opens and closes "dbg"
// itself. One digest run writes it at a time: a run that starts completes the dump of the run
// before it, which goes on without a dump.
class digest_dump {
 public:
  void begin_run(FILE* message_file);
  void end_run();
  // True when the dump of the next digest run would be written into the file f reads: the
  // dump run's file, or the file named "dbg" in the current folder.
  bool target_is(FILE* f) const;
  // On (the default) or off: runs that start while it is off write no dump.
  void set_on(bool on) { on_ = on; }
  bool on() const { return on_; }

 private:
  friend class digest_run;
  // The stream that the run starting now dumps into, or null for none.
  FILE* attach(digest_run* run);
  // The run has ended its dump; outside a dump run the file is closed.
  void detach(const digest_run* run);

  FILE* stream_ = nullptr;  // open for one digest run, or for a whole dump run
  digest_run* writer_ = nullptr;
  bool on_ = true;
  bool in_run_ = false;     // a dump run: stream_ stays open between digest runs
  bool run_tried_ = false;  // the dump run has tried to open stream_
};

// One digest run: its context, its digest and its dump. The bytes given to update are held
// and digested only when the run is finished, since an abandoned run's digest is never needed;
// runs longer than 2 MiB are dumped and digested in pieces as they go, so the context covers
// only part of a run until finish. The dump is complete at finish, and for an abandoned run at
// the next start, when the run is destroyed and when its dump file's dump run ends.
class digest_run {
 public:
  // dump (may be null: no dump) is where the run writes the bytes it digests.
  explicit constexpr digest_run(digest_dump* dump = nullptr) : dump_(dump) {}
  ~digest_run();
  digest_run(const digest_run&) = delete;
  digest_run& operator=(const digest_run&) = delete;

  // Starts a run and opens its dump (written over when it exists). The dump of an abandoned
  // run is completed first. When "dbg" cannot be created, or is not a regular file (a
  // symbolic link is never followed), the run goes on without a dump.
  void start();
  // Adds the bytes to the run, for the dump file (when open) and the digest: held, as above.
  void update(const uint8_t* input, uint16_t inputLen);
  // Adds len bytes as update does, but dumps and digests them at once (after the bytes held
  // before them) instead of holding a copy: for callers that hand over large pieces and need
  // the digest anyway. The run's digest and dump stream are those of update.
  void update_now(const uint8_t* input, size_t len);
  // Adds len bytes to the dump file only (after the bytes held before them), without
  // digesting them: for a run that the caller abandons, or starts over, whatever it meets.
  // The digest then no longer covers its bytes, so finish must not finish it.
  void dump_only(const uint8_t* input, size_t len);
  // Finishes the run: digests what is held, digest() receives the digest, the context is
  // cleared, cheat() sees the complete dump stream, and the dump file is closed (or, in a dump
  // run, completed for the next run to write over).
  void finish();
  // Ends the dump of the run, finished or abandoned: the held bytes are written, so that the
  // dump holds every byte the run was given, and the file is cut to them.
  void end();

  // Digest of the last finished run, in RFC 1321 byte order.
  constexpr uint8_t (&digest())[16] { return digest_; }
  // The context; all zero after finish, and before the first start.
  constexpr MD5_CTX& context() { return ctx_; }

 private:
  friend class digest_dump;
  void dump(const uint8_t* p, size_t n);
  void spill();
  void finish_dump();
  // Another run takes the dump: the held bytes are dumped and digested, the dump completed,
  // and the run goes on without one.
  void release_dump();

  digest_dump* dump_;
  FILE* run_dump_ = nullptr;  // where the current run dumps: the dump's stream, or none
  uint64_t dumped_ = 0;       // bytes written to run_dump_ in this run
  MD5_CTX ctx_{};
  uint8_t digest_[16] = {};
  // Bytes of the run that are neither digested nor dumped yet, in stream order; allocated
  // once, at its full size, on first use. A ten-hour flight fits whole.
  std::unique_ptr<uint8_t[]> hold_;
  size_t held_ = 0;
};

// The program's dump file and its default digest run, which dumps into it.
digest_dump& program_dump();
digest_run& default_digest_run();

// The default run's context and the digest of its last finished run.
extern MD5_CTX& ctx;
extern uint8_t (&MD5digest)[16];

// The default run: start, update, update_now, dump_only and finish.
void MD5Init();
void MD5Update(const uint8_t* input, uint16_t inputLen);
void MD5UpdateNow(const uint8_t* input, size_t len);
void MD5DumpOnly(const uint8_t* input, size_t len);
void MD5Final();

// The MD5 compression function over one 64-byte block (sixteen little-endian words).
void MD5Transform(uint32_t state[4], const uint8_t block[64]);

// Hook that receives the dump file's stream just before it is closed; has no effect.
// stream is null when the run had no dump file.
void cheat(FILE* stream);

// The program's dump run (digest_dump::begin_run and end_run, also at program end) and
// target (target_is).
void md5_begin_dump_run(FILE* message_file);
void md5_end_dump_run();
bool md5_dump_target_is(FILE* f);

// Turns the program's dump file on (the default) or off. Benchmarks and the fuzzer switch it
// off so that they do not write into the current directory; the validator switches it off
// while it checks the file "dbg" itself. md5_dump() tells the current setting.
void md5_set_dump(bool on);
bool md5_dump();

// The digest over a caller's context, without dump file.
void md5_init(MD5_CTX* c);
void md5_update(MD5_CTX* c, const uint8_t* input, size_t len);
void md5_final(MD5_CTX* c, uint8_t digest[16]);
// One-shot digest of len bytes.
void md5_bytes(const uint8_t* data, size_t len, uint8_t digest[16]);
