#include "keys/keygen.h"

#include <gmp.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "keys/sign_command.h"
#include "vali/mpz.h"

namespace keys {
namespace {

using bignum::mpz_value;

struct random_source {
  gmp_randstate_t s;
  explicit random_source(unsigned long seed) {
    gmp_randinit_mt(s);
    gmp_randseed_ui(s, seed);
  }
  ~random_source() { gmp_randclear(s); }
  random_source(const random_source&) = delete;
  random_source& operator=(const random_source&) = delete;
};

struct generated_key {
  mpz_value n, e, d;
};

// A prime of exactly `bits` bits with its two top bits set, so that the product of two such
// primes has exactly twice as many bits.
void random_prime(mpz_t p, unsigned bits, random_source& r) {
  mpz_urandomb(p, r.s, bits);
  mpz_setbit(p, bits - 1);
  mpz_setbit(p, bits - 2);
  mpz_nextprime(p, p);
  if (mpz_sizeinbase(p, 2) != bits) random_prime(p, bits, r);
}

void make_key(generated_key& k, unsigned bits, random_source& r) {
  mpz_value p, q, phi, p1, q1, g;
  mpz_set_ui(k.e.v, 65537);
  for (;;) {
    random_prime(p.v, bits / 2, r);
    random_prime(q.v, bits - bits / 2, r);
    if (mpz_cmp(p.v, q.v) == 0) continue;
    mpz_mul(k.n.v, p.v, q.v);
    if (mpz_sizeinbase(k.n.v, 2) != bits) continue;
    mpz_sub_ui(p1.v, p.v, 1);
    mpz_sub_ui(q1.v, q.v, 1);
    mpz_mul(phi.v, p1.v, q1.v);
    mpz_gcd(g.v, k.e.v, phi.v);
    if (mpz_cmp_ui(g.v, 1) != 0) continue;
    mpz_invert(k.d.v, k.e.v, phi.v);
    return;
  }
}

std::string hex(const mpz_t v) {
  char* s = mpz_get_str(nullptr, 16, v);
  std::string out(s);
  void (*freefunc)(void*, size_t);
  mp_get_memory_functions(nullptr, nullptr, &freefunc);
  // GMP allocated the string, so GMP's own free function must release it, with the exact size
  // including the final zero.
  freefunc(s, std::strlen(s) + 1);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool write_file(const std::string& path, const std::vector<unsigned char>& bytes,
                std::string* error) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) {
    *error = path + ": write failed";
    return false;
  }
  return true;
}

}  // namespace

bool generate_key_set(const std::string& dir, unsigned long seed, std::string* error) {
  random_source rand(seed);
  std::string priv;
  const unsigned ring_bits[3] = {192, 320, 480};
  for (int ring = 0; ring < 3; ++ring) {
    const unsigned L = ring_bits[ring] / 8;
    std::vector<unsigned char> file;
    for (int index = 0; index < 333; ++index) {
      generated_key k;
      make_key(k, ring_bits[ring], rand);
      const auto mod = bignum::to_be_bytes(k.n.v, L);
      const auto exp = bignum::to_be_bytes(k.e.v, L);
      file.push_back(static_cast<unsigned char>(index & 0xFF));
      file.push_back(static_cast<unsigned char>(index >> 8));
      file.push_back(static_cast<unsigned char>(ring_bits[ring] & 0xFF));
      file.push_back(static_cast<unsigned char>(ring_bits[ring] >> 8));
      for (unsigned j = 0; j < L; ++j) {  // least significant pair first
        file.push_back(mod[L - 1 - j]);
        file.push_back(exp[L - 1 - j]);
      }
      file.push_back(0);
      char id[8];
      std::snprintf(id, sizeof id, "%04X", (ring << 12) | index);
      priv += std::string(id) + " " + std::to_string(ring_bits[ring]) + " " + hex(k.n.v) + " " +
              hex(k.e.v) + " " + hex(k.d.v) + "\n";
    }
    if (!write_file(dir + "/pubring" + std::to_string(ring) + ".bin", file, error)) return false;
  }
  generated_key b;
  make_key(b, 144, rand);
  std::vector<unsigned char> builtin = {144, 0};
  const auto mod = bignum::to_be_bytes(b.n.v, 128);
  const auto exp = bignum::to_be_bytes(b.e.v, 128);
  builtin.insert(builtin.end(), mod.begin(), mod.end());
  builtin.insert(builtin.end(), exp.begin(), exp.end());
  if (!write_file(dir + "/builtin.bin", builtin, error)) return false;
  priv += "builtin 144 " + hex(b.n.v) + " " + hex(b.e.v) + " " + hex(b.d.v) + "\n";
  return write_file(dir + "/private-keys.txt", std::vector<unsigned char>(priv.begin(), priv.end()),
                    error);
}

namespace {

constexpr const char* kUsage =
    "Usage: kvt-keys [-s SEED] DIR\n"
    "       kvt-keys sign [-k PRIVATE-KEYS] (-c | -b | -r KEYID) IN OUT\n"
    "Writes a key set (pubring0-2.bin, builtin.bin, private-keys.txt) into DIR, which is\n"
    "created when missing; the same SEED (default 1995) always gives the same set.\n"
    "`kvt-keys sign --help` tells how flight files are signed.\n";

}  // namespace

int keys_main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "sign") == 0) return sign_main(argc - 2, argv + 2);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("kvt-keys " KVT_VERSION);
      return 0;
    }
  }
  unsigned long seed = 1995;
  const char* dir = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc) {
      char* end = nullptr;
      seed = std::strtoul(argv[++i], &end, 0);
      if (!end || *end) {
        std::fprintf(stderr, "kvt-keys: bad seed %s\n", argv[i]);
        return 2;
      }
    } else if (!dir && argv[i][0] != '-') {
      dir = argv[i];
    } else {
      dir = nullptr;
      break;
    }
  }
  if (!dir) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (mkdir(dir, 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "kvt-keys: cannot create %s: %s\n", dir, std::strerror(errno));
    return 1;
  }
  std::string error;
  if (!generate_key_set(dir, seed, &error)) {
    std::fprintf(stderr, "kvt-keys: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace keys
