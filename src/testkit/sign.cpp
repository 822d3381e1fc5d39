#include "testkit/sign.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "format/byte_order.h"
#include "format/crc8.h"
#include "format/crc_registers.h"
#include "format/record_walk.h"
#include "vali/bignum.h"
#include "vali/md5.h"

namespace sign {

// The published test set's private key file, built into the programs that sign (generated
// from keys/test/private-keys.txt), so that they need no file at run time.
extern const char test_private_keys[];
extern const std::size_t test_private_keys_size;

namespace {

struct private_key {
  unsigned bits = 0;
  std::string n, e, d;  // hexadecimal
};

// Keyed by key id; the built-in key under -1.
std::map<int, private_key> keyring;
bool loaded = false;

// Big-endian bytes of a hexadecimal text (an odd count of digits has a leading 0 digit).
bool hex_bytes(const std::string& hex, bignum::Bytes* out) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.empty()) return false;
  out->assign((hex.size() + 1) / 2, 0);
  for (size_t i = 0; i < hex.size(); ++i) {
    const int v = digit(hex[hex.size() - 1 - i]);
    if (v < 0) return false;
    (*out)[out->size() - 1 - i / 2] |= static_cast<uint8_t>(v << (4 * (i % 2)));
  }
  return true;
}

bool read_private_keys(std::istream& in, const std::string& name, std::string* error);

bool ensure_loaded(std::string* error) {
  if (loaded) return true;
  std::istringstream in(std::string(test_private_keys, test_private_keys_size));
  return read_private_keys(in, "the published test keys", error);
}

// Normalised lookup: every negative id names the built-in key.
const private_key* find_key(int16_t keyId) {
  const auto it = keyring.find(keyId < 0 ? -1 : keyId);
  return it == keyring.end() ? nullptr : &it->second;
}

// Folds v as its 4 big-endian bytes through the byte fold (not the engine's 32-bit fold that the
// verifier uses, so that signing and checking reach the registers by different paths).
void fold_be32(uint8_t* reg, uint32_t v) {
  uint8_t b[4];
  put32(b, v);
  crc_calc(reg, b, 4);
}

}  // namespace

namespace {

// Reads key lines from in; path names their source in error texts.
bool read_private_keys(std::istream& in, const std::string& path, std::string* error) {
  std::map<int, private_key> keys;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string id;
    private_key k;
    if (!(ls >> id >> k.bits >> k.n >> k.e >> k.d) || k.bits == 0 || k.bits > 1024) {
      *error = path + ":" + std::to_string(number) + ": malformed key line";
      return false;
    }
    int key_id;
    if (id == "builtin") {
      key_id = -1;
    } else {
      char* end = nullptr;
      const long v = std::strtol(id.c_str(), &end, 16);
      if (id.size() != 4 || *end || v < 0 || v > 0x7FFF) {
        *error = path + ":" + std::to_string(number) + ": bad key id " + id;
        return false;
      }
      key_id = static_cast<int>(v);
    }
    keys[key_id] = k;
  }
  keyring = std::move(keys);
  loaded = true;
  return true;
}

}  // namespace

bool load_private_keys(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read private keys from " + path;
    return false;
  }
  return read_private_keys(in, path, error);
}

namespace {

// What the fold carries from one record to the next: the registers and an event record that
// waits for the next fix's time.
struct fold_state {
  uint8_t* r;
  bool event = false;
  uint8_t event_text[3] = {};
};

// The registers of a fix record, whose fix the walk has just decoded.
void fold_fix(fold_state& s, const fix_state& fix, const uint8_t* p) {
  uint8_t* r = s.r;
  const auto fix_time = static_cast<uint32_t>(fix.time);
  fold_be32(&r[R_LAT], static_cast<uint32_t>(fix.latitude));
  fold_be32(&r[R_LON], static_cast<uint32_t>(fix.longitude));
  fold_be32(&r[R_TIME], fix_time);
  if (s.event) {
    fold_be32(&r[R_EVENT], fix_time);
    crc_calc(&r[R_EVENT], s.event_text, 3);
    s.event = false;
  }
  crc_calc(&r[R_GNSS], p + 8, 2);
  crc_calc(&r[R_PRESS], p + 6, 2);
  const auto validity = static_cast<uint8_t>(fix.validity);
  crc_calc(&r[R_DATE], &validity, 1);
}

// Folds one known, padding or text record into the registers. st is the walk state after the
// record.
void fold_record(fold_state& s, const walk_state& st, uint8_t tag, const uint8_t* p,
                 uint16_t payload) {
  uint8_t* r = s.r;
  switch (tag) {
    case TAG_DATE:
      crc_calc(&r[R_DATE], p, LEN_DATE);
      break;
    case TAG_IDENTITY:
      crc_calc(&r[R_IDENT], p, 8);
      break;
    case TAG_VERSION:
      crc_calc(&r[R_IDENT], p, LEN_VERSION);
      break;
    case TAG_FIX_MASK:
    case TAG_K_MASK:
      crc_calc(&r[R_EXT], p + 2, 2);
      break;
    case TAG_FIX_EXT:
      crc_calc(&r[R_EXT], p, payload);
      break;
    case TAG_K_DATA:
      fold_be32(&r[R_TIME], static_cast<uint32_t>(st.fix.time) +
                                static_cast<uint32_t>(static_cast<int8_t>(p[0])));
      crc_calc(&r[R_EXT], p + 1, static_cast<uint16_t>(payload - 1));
      break;
    case TAG_TASK:
      crc_calc(&r[R_TASK], p, LEN_TASK);
      break;
    case TAG_FIX_VALID:
    case TAG_FIX_INVALID:
      fold_fix(s, st.fix, p);
      break;
    case TAG_CLASS_TEXT: {
      size_t n = 0;
      while (n < LEN_CLASS_TEXT && p[n]) ++n;
      crc_calc(&r[R_EXT], p, static_cast<uint16_t>(n));
      break;
    }
    case TAG_HEADER: {
      // The register covers the header with the bytes behind the class index blanked.
      uint8_t h[LEN_HEADER];
      std::memcpy(h, p, LEN_HEADER);
      std::memset(h + HDR_CRC_BLANK, 0, HDR_CRC_BLANK_LENGTH);
      crc_calc(&r[R_HEADER], h, LEN_HEADER);
      break;
    }
    case TAG_EVENT:
      std::memcpy(s.event_text, p, 3);
      s.event = true;
      break;
    default:  // padding, text, start and origin records: digested only
      break;
  }
}

}  // namespace

bool fold(const uint8_t* data, size_t len, const uint8_t* decrypt, stream_fold* out) {
  static_assert(sizeof out->registers == R_COUNT);
  crc_init(out->registers, R_COUNT);
  out->digested.clear();
  fold_state s{out->registers};
  int unknown_budget = 15;
  out->stop = len;
  memory_walker walk(data, len, decrypt, padding_mode::each_byte);
  record_walker::record rec;
  while (walk.next(&rec)) {
    const uint8_t tag = rec.tag;
    // The walk stops at the end or signature record, and at a record the stream cuts short.
    if (tag == TAG_END || tag == TAG_RSA_SIGNATURE || tag == TAG_CRC_SIGNATURE || !rec.complete) {
      out->stop = static_cast<size_t>(rec.position);
      break;
    }
    if (tag != TAG_PADDING && !is_text_tag(tag) && !is_known_tag(tag)) {
      // Stepped over, counted against the budget.
      if (unknown_budget-- == 0) return false;
      continue;
    }
    // The digest covers every record whole except class text, header and event records.
    if (tag != TAG_CLASS_TEXT && tag != TAG_HEADER && tag != TAG_EVENT)
      out->digested.insert(out->digested.end(), rec.bytes, rec.bytes + 1 + rec.length);
    fold_record(s, walk.state(), tag, rec.payload(), rec.length);
  }
  md5_bytes(out->digested.data(), out->digested.size(), out->digest);
  return true;
}

std::vector<uint8_t> crc_record(const uint8_t registers[11]) {
  std::vector<uint8_t> rec(1 + CRC_LETTER_COUNT);
  rec[0] = TAG_CRC_SIGNATURE;
  crc_register_letters(registers, rec.data() + 1);
  return rec;
}

size_t key_bytes(int16_t keyId) {
  std::string error;
  if (!ensure_loaded(&error)) return 0;
  const private_key* k = find_key(keyId);
  return k ? (k->bits + 7) / 8 : 0;
}

bool rsa_private(int16_t keyId, const std::vector<uint8_t>& block, std::vector<uint8_t>* signature,
                 std::string* error) {
  if (!ensure_loaded(error)) return false;
  const private_key* k = find_key(keyId);
  if (!k) {
    char id[16];
    std::snprintf(id, sizeof id, "%04X", static_cast<unsigned>(static_cast<uint16_t>(keyId)));
    *error = std::string("no private key for key id ") + id;
    return false;
  }
  const size_t kb = (k->bits + 7) / 8;
  bignum::Bytes n, d;
  if (!hex_bytes(k->n, &n) || !hex_bytes(k->d, &d) || bignum::compare(n, {}) == 0) {
    *error = "malformed private key";
    return false;
  }
  // A block value at or above the modulus is kept as it is: the signature then carries the
  // block itself so that the check sees a value that is not below the modulus.
  if (bignum::compare(block, n) >= 0) {
    auto first = block.begin();
    while (first != block.end() && *first == 0) ++first;
    const size_t len = static_cast<size_t>(block.end() - first);
    *signature = bignum::Bytes(len < kb ? kb - len : 0, 0);
    signature->insert(signature->end(), first, block.end());
  } else {
    *signature = bignum::mod_exp(block, d, n, kb);
  }
  return true;
}

std::vector<uint8_t> signature_record(uint8_t type, const std::vector<uint8_t>& area) {
  std::vector<uint8_t> rec(67, 0);
  rec[0] = 0xF0;
  rec[1] = static_cast<uint8_t>(area.size() > 64 ? 64 : area.size());
  rec[2] = type;
  std::memcpy(rec.data() + 3, area.data(), rec[1]);
  return rec;
}

bool rsa_record(const uint8_t digest[16], int16_t keyId, std::vector<uint8_t>* record,
                std::string* error) {
  const size_t k = key_bytes(keyId);
  if (k < 18 || k > (keyId < 0 ? 64u : 62u)) {
    if (!ensure_loaded(error)) return false;
    *error = k ? "key too long for a signature record" : "no private key for this key id";
    return false;
  }
  std::vector<uint8_t> block(k, 0xFF);
  block[0] = 0x00;
  block[1] = 0x01;
  std::memcpy(block.data() + k - 16, digest, 16);
  std::vector<uint8_t> sig;
  if (!rsa_private(keyId, block, &sig, error)) return false;
  if (keyId < 0) {
    *record = signature_record(15, sig);
  } else {
    std::vector<uint8_t> area{static_cast<uint8_t>(keyId >> 8), static_cast<uint8_t>(keyId)};
    area.insert(area.end(), sig.begin(), sig.end());
    *record = signature_record(14, area);
  }
  return true;
}

namespace {

// The walk of sign_stream and sign_file; false with the reason in *error.
bool fold_for_signing(const uint8_t* data, size_t len, const uint8_t* decrypt, stream_fold* f,
                      std::string* error) {
  if (fold(data, len, decrypt, f)) return true;
  *error = "more than 15 unknown records";
  return false;
}

// The signature record of a walked stream: CRC, or RSA with keyId.
bool record_for(const stream_fold& f, bool rsa, int16_t keyId, std::vector<uint8_t>* rec,
                std::string* error) {
  if (rsa) return rsa_record(f.digest, keyId, rec, error);
  *rec = crc_record(f.registers);
  return true;
}

}  // namespace

bool sign_stream(std::vector<uint8_t>* stream, bool rsa, int16_t keyId, std::string* error,
                 const uint8_t* decrypt) {
  stream_fold f;
  std::vector<uint8_t> rec;
  if (!fold_for_signing(stream->data(), stream->size(), decrypt, &f, error) ||
      !record_for(f, rsa, keyId, &rec, error))
    return false;
  stream->insert(stream->end(), rec.begin(), rec.end());
  return true;
}

bool sign_file(const std::vector<uint8_t>& file, bool rsa, int16_t keyId,
               std::vector<uint8_t>* signed_file, std::string* error) {
  if (file.size() < 256 + 10) {
    *error = "too short for a binary flight file";
    return false;
  }
  const uint8_t* table = file.data() + file.size() - 256;
  stream_fold f;
  if (!fold_for_signing(file.data(), file.size() - 256, table, &f, error)) return false;
  if (f.stop >= file.size() - 256 || file[f.stop] != 0x40) {
    *error = "no end record before the decrypt table";
    return false;
  }
  std::vector<uint8_t> rec;
  if (!record_for(f, rsa, keyId, &rec, error)) return false;
  signed_file->assign(file.begin(), file.begin() + static_cast<long>(f.stop));
  signed_file->insert(signed_file->end(), rec.begin(), rec.end());
  signed_file->insert(signed_file->end(), file.begin() + static_cast<long>(f.stop), file.end());
  return true;
}

}  // namespace sign
