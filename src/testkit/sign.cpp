#include "testkit/sign.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "common/byte_order.h"
#include "common/crc8.h"
#include "common/file_offset.h"
#include "common/record_walk.h"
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

int bit_count(unsigned mask) {
  unsigned n = 0;
  for (unsigned b = 0; b < 16; ++b) n += (mask >> b) & 1u;
  return static_cast<int>(n);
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

bool fold(const uint8_t* data, size_t len, const uint8_t* decrypt, stream_fold* out) {
  crc_init(out->registers, 11);
  out->digested.clear();
  uint32_t origin_time = 0, fix_time = 0;
  int32_t origin_lat = 0, origin_lon = 0;
  int fix_ext = 0, k_ext = 0, unknown_budget = 15;
  bool event = false;
  uint8_t event_text[3] = {};
  uint8_t* r = out->registers;
  auto digest = [&](const uint8_t* p, size_t n) {
    out->digested.insert(out->digested.end(), p, p + n);
  };
  size_t pos = 0;
  out->stop = len;
  while (pos < len) {
    const uint8_t* rec = data + pos;
    const uint8_t tag = rec[0];
    size_t payload;
    bool unknown = false;
    if (tag == 0x00)
      payload = 0;
    else if (tag <= 0x3F)
      payload = tag;
    else
      switch (tag) {
        case 0x40:
        case 0x80:
        case 0xF1:
        case 0xF4:
        case 0xF6:
          payload = 9;
          break;
        case 0x7F:
          payload = 2;
          break;
        case 0xA0:
          payload = 12;
          break;
        case 0xBF:
        case 0xC3:
          payload = 10;
          break;
        case 0xF0:
          payload = 66;
          break;
        case 0xF5:
          payload = 22;
          break;
        case 0xF7:
          payload = 229;
          break;
        case 0xF9:
          payload = 2u * static_cast<unsigned>(fix_ext);
          break;
        case 0xFA:
          payload = 1u + 2u * static_cast<unsigned>(k_ext);
          break;
        case 0xFB:
        case 0xFE:
        case 0xFF:
          payload = 4;
          break;
        case 0xFD:
          payload = 118;
          break;
        default:
          payload = decrypt ? decrypt[tag] : 0;
          unknown = true;
          break;
      }
    if (tag == 0x40 || tag == 0xF0 || tag == 0xF5) {
      out->stop = pos;
      break;
    }
    if (pos + 1 + payload > len) {  // a cut record ends the stream
      out->stop = pos;
      break;
    }
    const uint8_t* p = rec + 1;
    pos += 1 + payload;
    if (unknown) {  // stepped over, counted against the budget
      if (unknown_budget-- == 0) return false;
      continue;
    }
    // The digest covers every record whole except class text, header and event records.
    if (tag != 0xF1 && tag != 0xFD && tag != 0xF4) digest(rec, 1 + payload);
    switch (tag) {
      case 0xFB:
        crc_calc(&r[10], p, 4);
        break;
      case 0xF6:
        crc_calc(&r[6], p, 8);
        break;
      case 0x7F:
        crc_calc(&r[6], p, 2);
        break;
      case 0xFF:
      case 0xFE:
        crc_calc(&r[9], p + 2, 2);
        (tag == 0xFF ? fix_ext : k_ext) = bit_count(static_cast<unsigned>(p[2] << 8 | p[3]));
        break;
      case 0xF9:
        crc_calc(&r[9], p, static_cast<uint16_t>(payload));
        break;
      case 0xFA:
        fold_be32(&r[3], fix_time + static_cast<uint32_t>(static_cast<int8_t>(p[0])));
        crc_calc(&r[9], p + 1, static_cast<uint16_t>(payload - 1));
        break;
      case 0xF7:
        crc_calc(&r[8], p, 229);
        break;
      case 0xA0:
        origin_time = be32(p);
        origin_lat = static_cast<int32_t>(be32(p + 4));
        origin_lon = static_cast<int32_t>(be32(p + 8));
        break;
      case 0xBF:
      case 0xC3: {
        fix_time = origin_time + static_cast<uint32_t>(p[0] << 8 | p[1]);
        const int32_t lat = origin_lat + static_cast<int16_t>(p[2] << 8 | p[3]);
        const int32_t lon = origin_lon + static_cast<int16_t>(p[4] << 8 | p[5]);
        fold_be32(&r[1], static_cast<uint32_t>(lat));
        fold_be32(&r[2], static_cast<uint32_t>(lon));
        fold_be32(&r[3], fix_time);
        if (event) {
          fold_be32(&r[0], fix_time);
          crc_calc(&r[0], event_text, 3);
          event = false;
        }
        crc_calc(&r[4], p + 8, 2);
        crc_calc(&r[5], p + 6, 2);
        const uint8_t validity = tag == 0xBF ? 'A' : 'V';
        crc_calc(&r[10], &validity, 1);
        break;
      }
      case 0xF1: {
        size_t n = 0;
        while (n < 9 && p[n]) ++n;
        crc_calc(&r[9], p, static_cast<uint16_t>(n));
        break;
      }
      case 0xFD: {
        uint8_t h[118];
        std::memcpy(h, p, 118);
        std::memset(h + 46, 0, 10);
        crc_calc(&r[7], h, 118);
        break;
      }
      case 0xF4:
        std::memcpy(event_text, p, 3);
        event = true;
        break;
      default:  // padding, text, start records: digested only
        break;
    }
  }
  md5_bytes(out->digested.data(), out->digested.size(), out->digest);
  return true;
}

std::vector<uint8_t> crc_record(const uint8_t registers[11]) {
  std::vector<uint8_t> rec{0xF5};
  for (int i = 0; i < 11; ++i) {
    rec.push_back(static_cast<uint8_t>('A' + (registers[i] >> 4)));
    rec.push_back(static_cast<uint8_t>('E' + (registers[i] & 0x0F)));
  }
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

namespace {

std::string at(const walk_record& rec) {
  char text[64];
  std::snprintf(text, sizeof text, "record %02X at offset %lld", rec.tag,
                static_cast<long long>(rec.position));
  return text;
}

bool known_tag(uint8_t tag) {
  if (tag <= TAG_TEXT_LAST) return true;
  switch (tag) {
    case TAG_END:
    case TAG_VERSION:
    case TAG_START:
    case TAG_ORIGIN:
    case TAG_FIX_VALID:
    case TAG_FIX_INVALID:
    case TAG_RSA_SIGNATURE:
    case TAG_CLASS_TEXT:
    case TAG_EVENT:
    case TAG_CRC_SIGNATURE:
    case TAG_IDENTITY:
    case TAG_TASK:
    case TAG_FIX_EXT:
    case TAG_K_DATA:
    case TAG_DATE:
    case TAG_HEADER:
    case TAG_K_MASK:
    case TAG_FIX_MASK:
      return true;
    default:
      return false;
  }
}

// The header block's lines, which the IGC verifier folds into the CRC registers of the
// header record.
bool header_block_line(const uint8_t* text, size_t n) {
  static const char* const kKeys[] = {"HFFXA", "HFPLT", "HFGTY", "HFGID",
                                      "HFDTM", "HFCID", "HFCCL", "HFGPS"};
  for (const char* key : kKeys)
    if (n >= 5 && std::memcmp(text, key, 5) == 0) return true;
  return false;
}

}  // namespace

std::string style_fault(const std::vector<uint8_t>& file, bool rsa) {
  if (file.size() < 256 + 10) return "too short for a binary flight file";
  std::unique_ptr<FILE, int (*)(FILE*)> f(
      fmemopen(const_cast<uint8_t*>(file.data()), file.size(), "rb"), std::fclose);
  if (!f) return "cannot be read";
  flight_info info{};
  read_init(f.get(), &info, FILE_TYPE_BINARY);
  walk_state st;
  walk_start(&st, padding_mode::each_byte, file_tell(f.get()));
  walk_record rec;
  const char* method = rsa ? "an RSA signature" : "a CRC signature";
  while (walk_next(f.get(), &st, &rec) && rec.complete) {
    const uint8_t* p = rec.payload();
    const uint8_t tag = rec.tag;
    // The signing itself refuses a file that already has a signature.
    if (tag == TAG_END || tag == TAG_RSA_SIGNATURE || tag == TAG_CRC_SIGNATURE) return "";
    if (rsa) {
      if (tag == TAG_PADDING)
        return at(rec) + ": padding, which " + method +
               " digests but no IGC line carries; leave it out";
      if (tag == TAG_HEADER)
        return at(rec) + ": header record; for " + method +
               " write the header lines as text records (HFPLTPILOT:... and the others)";
      if (tag == TAG_EVENT)
        return at(rec) + ": event record; for " + method +
               " write each event as a text record (E line)";
      if (tag == TAG_CLASS_TEXT)
        return at(rec) + ": class text record; for " + method +
               " write the class as a text record (HFCCLCOMPETITIONCLASS:...)";
      if (!known_tag(tag))
        return at(rec) + ": unknown record, which " + method +
               " cannot cover in both forms; leave it out";
    } else if (tag >= TAG_TEXT_FIRST && tag <= TAG_TEXT_LAST) {
      if (header_block_line(p, rec.length))
        return at(rec) + ": header line as a text record; for " + method +
               " write the header block as a header record";
      if (rec.length >= 1 && p[0] == 'E')
        return at(rec) + ": event line as a text record; for " + method +
               " write it as an event record";
    }
    switch (tag) {
      case TAG_START:
        if (p[8] == 0) return at(rec) + ": flight number 0; number the flights from 1";
        break;
      case TAG_FIX_MASK:
      case TAG_K_MASK: {
        const uint16_t mask = be16(p + 2);
        if (mask & 0x8000) return at(rec) + ": mask bit 15 set; leave that extension out";
        if (mask == 0) return at(rec) + ": mask without extensions; leave the record out";
        break;
      }
      case TAG_K_DATA:
        if (p[0] >= 128)
          return at(rec) + ": K data offset " + std::to_string(p[0]) + "; keep offsets below 128";
        break;
      case TAG_TASK: {
        int last = -1, first = -1;
        for (int i = 0; i < 12; ++i) {
          if (!p[13 + i]) continue;
          if (first < 0) first = i;
          last = i;
        }
        for (int i = 0; i < 12; ++i) {
          if (!p[13 + i]) continue;
          const int want = i == first ? 3 : i == last ? 2 : 1;
          if (p[13 + i] != want)
            return at(rec) + ": task point " + std::to_string(i + 1) + " flagged " +
                   std::to_string(p[13 + i]) + "; flag the first point 3, the last 2, the others 1";
        }
        break;
      }
      default:
        break;
    }
  }
  return "no end record before the decrypt table";
}

int sign_main(int argc, char** argv) {
  const char* keys = nullptr;
  bool rsa = false, style = false;
  long key = -1;
  std::vector<const char*> files;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-k" && i + 1 < argc) {
      keys = argv[++i];
    } else if (a == "-c") {
      style = true;
      rsa = false;
    } else if (a == "-b") {
      style = rsa = true;
      key = -1;
    } else if (a == "-r" && i + 1 < argc) {
      char* end = nullptr;
      key = std::strtol(argv[++i], &end, 16);
      if (*end || key < 0 || key > 0x7FFF) {
        std::fprintf(stderr, "kvt-keys sign: bad key id %s\n", argv[i]);
        return 2;
      }
      style = rsa = true;
    } else {
      files.push_back(argv[i]);
    }
  }
  bool help = false;
  for (int i = 0; i < argc; ++i)
    help = help || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
  if (help || !style || files.size() != 2) {
    std::fputs(
        "Usage: kvt-keys sign [-k PRIVATE-KEYS] (-c | -b | -r KEYID) IN OUT\n"
        "Signs the unsigned binary flight file IN into OUT: -c CRC signature, -b RSA\n"
        "with the built-in key (type 15), -r RSA with ring key KEYID (hex, type 14).\n"
        "A file not written in the style of the chosen signature is refused, with the fix.\n",
        help ? stdout : stderr);
    return help ? 0 : 2;
  }
  std::string error;
  if (keys && !load_private_keys(keys, &error)) {
    std::fprintf(stderr, "kvt-keys sign: %s\n", error.c_str());
    return 1;
  }
  std::ifstream in(files[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kvt-keys sign: cannot read %s\n", files[0]);
    return 1;
  }
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  const std::string fault = style_fault(file, rsa);
  if (!fault.empty()) {
    std::fprintf(stderr, "kvt-keys sign: %s: not signed: %s\n", files[0], fault.c_str());
    return 1;
  }
  std::vector<uint8_t> out;
  if (!sign_file(file, rsa, static_cast<int16_t>(key), &out, &error)) {
    std::fprintf(stderr, "kvt-keys sign: %s: %s\n", files[0], error.c_str());
    return 1;
  }
  std::ofstream o(files[1], std::ios::binary | std::ios::trunc);
  o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!o.flush()) {
    std::fprintf(stderr, "kvt-keys sign: cannot write %s\n", files[1]);
    return 1;
  }
  return 0;
}

}  // namespace sign
