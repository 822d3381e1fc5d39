#include "vali/md5.h"

#include <sys/stat.h>

#include <bit>
#include <cstring>
#include <memory>

#include "os/file_identity.h"
#include "os/file_offset.h"
#include "vali/detail/dump_file.h"

namespace {

// A run's hold: when it is full the held bytes are dumped and digested at once ("spilled"),
// which bounds memory for very long files. The digest and the dump are those of RFC 1321
// update per piece.
constexpr size_t kHoldSize = size_t{2} << 20;

constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

// The four rounds of RFC 1321, written out step by step.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  (a) += f((b), (c), (d)) + (x) + (t);   \
  (a) = rotl((a), (s)) + (b)
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// G as a sum of disjoint parts: the part without the newest word b is added first, which takes
// one operation off the chain from one step to the next.
#define MD5_GSTEP(a, b, c, d, x, t, s) \
  (a) += ((c) & ~(d)) + (x) + (t);     \
  (a) += (b) & (d);                    \
  (a) = rotl((a), (s)) + (b)
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

namespace {

// The compression function over `blocks` consecutive 64-byte blocks. The chaining words stay
// in machine registers from one block to the next instead of going through state.
[[gnu::always_inline]] inline void compress(uint32_t state[4], const uint8_t* data, size_t blocks) {
  uint32_t sa = state[0], sb = state[1], sc = state[2], sd = state[3];
  for (; blocks > 0; --blocks, data += 64) {
    const uint8_t* const block = data;
    // The sixteen little-endian words are read where they lie, so that on a little-endian
    // machine each step adds its word straight from the block.
    const auto word = [block](int i) {
      uint32_t w;
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&w, block + 4 * i, 4);
      } else {
        const uint8_t* p = block + 4 * i;
        w = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
            static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
      }
      return w;
    };
    uint32_t a = sa, b = sb, c = sc, d = sd;

    MD5_STEP(MD5_F, a, b, c, d, word(0), kT[0], 7);
    MD5_STEP(MD5_F, d, a, b, c, word(1), kT[1], 12);
    MD5_STEP(MD5_F, c, d, a, b, word(2), kT[2], 17);
    MD5_STEP(MD5_F, b, c, d, a, word(3), kT[3], 22);
    MD5_STEP(MD5_F, a, b, c, d, word(4), kT[4], 7);
    MD5_STEP(MD5_F, d, a, b, c, word(5), kT[5], 12);
    MD5_STEP(MD5_F, c, d, a, b, word(6), kT[6], 17);
    MD5_STEP(MD5_F, b, c, d, a, word(7), kT[7], 22);
    MD5_STEP(MD5_F, a, b, c, d, word(8), kT[8], 7);
    MD5_STEP(MD5_F, d, a, b, c, word(9), kT[9], 12);
    MD5_STEP(MD5_F, c, d, a, b, word(10), kT[10], 17);
    MD5_STEP(MD5_F, b, c, d, a, word(11), kT[11], 22);
    MD5_STEP(MD5_F, a, b, c, d, word(12), kT[12], 7);
    MD5_STEP(MD5_F, d, a, b, c, word(13), kT[13], 12);
    MD5_STEP(MD5_F, c, d, a, b, word(14), kT[14], 17);
    MD5_STEP(MD5_F, b, c, d, a, word(15), kT[15], 22);

    MD5_GSTEP(a, b, c, d, word(1), kT[16], 5);
    MD5_GSTEP(d, a, b, c, word(6), kT[17], 9);
    MD5_GSTEP(c, d, a, b, word(11), kT[18], 14);
    MD5_GSTEP(b, c, d, a, word(0), kT[19], 20);
    MD5_GSTEP(a, b, c, d, word(5), kT[20], 5);
    MD5_GSTEP(d, a, b, c, word(10), kT[21], 9);
    MD5_GSTEP(c, d, a, b, word(15), kT[22], 14);
    MD5_GSTEP(b, c, d, a, word(4), kT[23], 20);
    MD5_GSTEP(a, b, c, d, word(9), kT[24], 5);
    MD5_GSTEP(d, a, b, c, word(14), kT[25], 9);
    MD5_GSTEP(c, d, a, b, word(3), kT[26], 14);
    MD5_GSTEP(b, c, d, a, word(8), kT[27], 20);
    MD5_GSTEP(a, b, c, d, word(13), kT[28], 5);
    MD5_GSTEP(d, a, b, c, word(2), kT[29], 9);
    MD5_GSTEP(c, d, a, b, word(7), kT[30], 14);
    MD5_GSTEP(b, c, d, a, word(12), kT[31], 20);

    MD5_STEP(MD5_H, a, b, c, d, word(5), kT[32], 4);
    MD5_STEP(MD5_H, d, a, b, c, word(8), kT[33], 11);
    MD5_STEP(MD5_H, c, d, a, b, word(11), kT[34], 16);
    MD5_STEP(MD5_H, b, c, d, a, word(14), kT[35], 23);
    MD5_STEP(MD5_H, a, b, c, d, word(1), kT[36], 4);
    MD5_STEP(MD5_H, d, a, b, c, word(4), kT[37], 11);
    MD5_STEP(MD5_H, c, d, a, b, word(7), kT[38], 16);
    MD5_STEP(MD5_H, b, c, d, a, word(10), kT[39], 23);
    MD5_STEP(MD5_H, a, b, c, d, word(13), kT[40], 4);
    MD5_STEP(MD5_H, d, a, b, c, word(0), kT[41], 11);
    MD5_STEP(MD5_H, c, d, a, b, word(3), kT[42], 16);
    MD5_STEP(MD5_H, b, c, d, a, word(6), kT[43], 23);
    MD5_STEP(MD5_H, a, b, c, d, word(9), kT[44], 4);
    MD5_STEP(MD5_H, d, a, b, c, word(12), kT[45], 11);
    MD5_STEP(MD5_H, c, d, a, b, word(15), kT[46], 16);
    MD5_STEP(MD5_H, b, c, d, a, word(2), kT[47], 23);

    MD5_STEP(MD5_I, a, b, c, d, word(0), kT[48], 6);
    MD5_STEP(MD5_I, d, a, b, c, word(7), kT[49], 10);
    MD5_STEP(MD5_I, c, d, a, b, word(14), kT[50], 15);
    MD5_STEP(MD5_I, b, c, d, a, word(5), kT[51], 21);
    MD5_STEP(MD5_I, a, b, c, d, word(12), kT[52], 6);
    MD5_STEP(MD5_I, d, a, b, c, word(3), kT[53], 10);
    MD5_STEP(MD5_I, c, d, a, b, word(10), kT[54], 15);
    MD5_STEP(MD5_I, b, c, d, a, word(1), kT[55], 21);
    MD5_STEP(MD5_I, a, b, c, d, word(8), kT[56], 6);
    MD5_STEP(MD5_I, d, a, b, c, word(15), kT[57], 10);
    MD5_STEP(MD5_I, c, d, a, b, word(6), kT[58], 15);
    MD5_STEP(MD5_I, b, c, d, a, word(13), kT[59], 21);
    MD5_STEP(MD5_I, a, b, c, d, word(4), kT[60], 6);
    MD5_STEP(MD5_I, d, a, b, c, word(11), kT[61], 10);
    MD5_STEP(MD5_I, c, d, a, b, word(2), kT[62], 15);
    MD5_STEP(MD5_I, b, c, d, a, word(9), kT[63], 21);

    sa += a;
    sb += b;
    sc += c;
    sd += d;
  }
  state[0] = sa;
  state[1] = sb;
  state[2] = sc;
  state[3] = sd;
}

}  // namespace

void MD5Transform(uint32_t state[4], const uint8_t block[64]) { compress(state, block, 1); }

void md5_init(MD5_CTX* c) {
  c->state[0] = 0x67452301;
  c->state[1] = 0xefcdab89;
  c->state[2] = 0x98badcfe;
  c->state[3] = 0x10325476;
  c->count[0] = c->count[1] = 0;
  std::memset(c->buffer, 0, sizeof c->buffer);
}

void md5_update(MD5_CTX* c, const uint8_t* input, size_t len) {
  size_t index = (c->count[0] >> 3) & 0x3F;
  const uint64_t bits = static_cast<uint64_t>(len) << 3;
  const uint32_t lo = c->count[0] + static_cast<uint32_t>(bits);
  if (lo < c->count[0]) ++c->count[1];
  c->count[0] = lo;
  c->count[1] += static_cast<uint32_t>(bits >> 32);
  size_t i = 0;
  const size_t part = 64 - index;
  if (len >= part) {
    std::memcpy(c->buffer + index, input, part);
    MD5Transform(c->state, c->buffer);
    i = part;
    const size_t blocks = (len - part) / 64;
    compress(c->state, input + i, blocks);
    i += 64 * blocks;
    index = 0;
  }
  if (len > i) std::memcpy(c->buffer + index, input + i, len - i);
}

void md5_final(MD5_CTX* c, uint8_t digest[16]) {
  uint8_t bits[8];
  for (int i = 0; i < 8; ++i) bits[i] = static_cast<uint8_t>(c->count[i >> 2] >> (8 * (i & 3)));
  const size_t index = (c->count[0] >> 3) & 0x3F;
  const size_t pad = index < 56 ? 56 - index : 120 - index;
  static const uint8_t padding[64] = {0x80};
  md5_update(c, padding, pad);
  md5_update(c, bits, 8);
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<uint8_t>(c->state[i >> 2] >> (8 * (i & 3)));
  std::memset(c, 0, sizeof *c);
}

void md5_bytes(const uint8_t* data, size_t len, uint8_t digest[16]) {
  MD5_CTX c;
  md5_init(&c);
  md5_update(&c, data, len);
  md5_final(&c, digest);
}

// ---- The dump file -------------------------------------------------------------------------

FILE* digest_dump::attach(digest_run* run) {
  if (!on_) return nullptr;
  if (writer_ && writer_ != run) {
    writer_->release_dump();
    writer_ = nullptr;
  }
  if (!stream_ && !(in_run_ && run_tried_)) {
    stream_ = open_dump_file();
    run_tried_ = true;
  }
  if (!stream_ || !file_seek(stream_, 0, SEEK_SET)) return nullptr;
  writer_ = run;
  return stream_;
}

void digest_dump::detach(const digest_run* run) {
  if (writer_ == run) writer_ = nullptr;
  if (!in_run_ && stream_ && !writer_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
}

void digest_dump::begin_run(FILE* message_file) {
  end_run();
  in_run_ = true;
  run_tried_ = false;
  keep_out_of_dump(message_file);
  struct stat st {};
  if (on_ && name_status("dbg", &st)) {
    stream_ = open_dump_file();
    run_tried_ = true;
  }
}

void digest_dump::end_run() {
  in_run_ = false;
  if (writer_) {
    writer_->end();
  } else if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  forget_kept_out_of_dump();
}

bool digest_dump::target_is(FILE* f) const { return reads_dump_file(f, stream_); }

// ---- The digest run ------------------------------------------------------------------------

digest_run::~digest_run() {
  if (dump_) end();
}

void digest_run::dump(const uint8_t* p, size_t n) {
  if (run_dump_ && n) dumped_ += std::fwrite(p, 1, n, run_dump_);
}

// Dumps and digests the held bytes.
void digest_run::spill() {
  dump(hold_.get(), held_);
  if (held_) md5_update(&ctx_, hold_.get(), held_);
  held_ = 0;
}

// Completes the dump of the run: the file is written over in place, so it is cut to the run's
// bytes (an earlier, longer dump leaves nothing behind them).
void digest_run::finish_dump() {
  if (!run_dump_) return;
  std::fflush(run_dump_);
  if (!file_truncate(fileno(run_dump_), dumped_)) {
    // The bytes of the run are all there; only an old tail may remain behind them.
  }
}

void digest_run::release_dump() {
  spill();
  finish_dump();
  run_dump_ = nullptr;
}

void digest_run::end() {
  dump(hold_.get(), held_);
  held_ = 0;
  finish_dump();
  run_dump_ = nullptr;
  if (dump_) dump_->detach(this);
}

void digest_run::start() {
  end();
  md5_init(&ctx_);
  if (!dump_) return;
  run_dump_ = dump_->attach(this);
  if (run_dump_) dumped_ = 0;
}

void digest_run::update(const uint8_t* input, uint16_t inputLen) {
  if (!hold_) hold_.reset(new uint8_t[kHoldSize]);
  if (held_ + inputLen > kHoldSize) spill();
  std::memcpy(hold_.get() + held_, input, inputLen);
  held_ += inputLen;
}

void digest_run::update_now(const uint8_t* input, size_t len) {
  spill();
  dump(input, len);
  md5_update(&ctx_, input, len);
}

void digest_run::dump_only(const uint8_t* input, size_t len) {
  spill();
  dump(input, len);
}

void digest_run::finish() {
  spill();
  md5_final(&ctx_, digest_);
  finish_dump();
  cheat(run_dump_);
  end();
}

void cheat(FILE* /*stream*/) {}

// ---- The program's dump file and default run -----------------------------------------------

namespace {

digest_dump the_dump;
digest_run the_run{&the_dump};

// At program end, an abandoned run's dump file is completed and closed as well. Defined after
// the run, so that it runs before the run is destroyed.
struct dump_closer {
  ~dump_closer() { md5_end_dump_run(); }
} closer_at_exit;

}  // namespace

digest_dump& program_dump() { return the_dump; }
digest_run& default_digest_run() { return the_run; }

MD5_CTX& ctx = the_run.context();
uint8_t (&MD5digest)[16] = the_run.digest();

void MD5Init() { the_run.start(); }
void MD5Update(const uint8_t* input, uint16_t inputLen) { the_run.update(input, inputLen); }
void MD5UpdateNow(const uint8_t* input, size_t len) { the_run.update_now(input, len); }
void MD5DumpOnly(const uint8_t* input, size_t len) { the_run.dump_only(input, len); }
void MD5Final() { the_run.finish(); }

void md5_begin_dump_run(FILE* message_file) { the_dump.begin_run(message_file); }
void md5_end_dump_run() { the_dump.end_run(); }
bool md5_dump_target_is(FILE* f) { return the_dump.target_is(f); }
void md5_set_dump(bool on) { the_dump.set_on(on); }
bool md5_dump() { return the_dump.on(); }
