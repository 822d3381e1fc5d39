#include "vali/verify_kvt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "format/crc8.h"
#include "os/file_map.h"
#include "testkit/flight_sample.h"
#include "testkit/flight_writer.h"
#include "testkit/sign.h"
#include "vali/md5.h"
#include "vali/pubring.h"
#include "vali/verify.h"

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

namespace {

using enum Verdict;

struct result {
  Verdict verdict;
  flight_info info;
  verdict_reason why;
  fix_state fix;
};

// Field by field: a fix_state has padding bytes that no check writes.
bool same_fix(const fix_state& a, const fix_state& b) {
  return a.validity == b.validity && a.latitude == b.latitude && a.longitude == b.longitude &&
         a.time == b.time && a.pressure_alt == b.pressure_alt && a.gnss_alt == b.gnss_alt;
}

result verify(const bytes& file, progress cb = nullptr) {
  md5_set_dump(false);
  result r{};
  FILE* f = fmemopen(const_cast<uint8_t*>(file.data()), file.size(), "rb");
  if (!f) {  // fmemopen refuses size 0
    f = std::tmpfile();
  }
  const verify_result checked = check_kvt(f, &r.info, program_context(), cb);
  r.verdict = checked.verdict;
  r.why = checked.why;
  r.fix = checked.fix;
  std::fclose(f);
  return r;
}

// The same check over a file on disk, which the verifier reads through mapped windows instead
// of the buffered reads of a memory stream.
result verify_on_disk(const bytes& file) {
  md5_set_dump(false);
  const fs::path path =
      fs::temp_directory_path() / ("verify_kvt_disk_" + std::to_string(getpid()) + ".KVT");
  result r{};
  FILE* out = std::fopen(path.c_str(), "wb");
  EXPECT_TRUE(out && std::fwrite(file.data(), 1, file.size(), out) == file.size());
  if (out) std::fclose(out);
  FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_TRUE(f);
  if (f) {
    r.verdict = decode_verify_kvt(f, &r.info, nullptr, &r.why);
    std::fclose(f);
  }
  fs::remove(path);
  return r;
}

sample_flight sample(signing_style style, uint32_t seconds = 300) {
  sample_options o;
  o.style = style;
  o.duration_s = seconds;
  o.seed = 11;
  return generate_sample_flight(o);
}

bytes with_record(const bytes& stream, const bytes& record) {
  bytes s = stream;
  s.insert(s.end(), record.begin(), record.end());
  return s;
}

bytes file_of(const bytes& stream, const std::array<uint8_t, 256>& table) {
  return finish_flight(stream, table);
}

// The signature record for the stream, from the signing module.
bytes signature_for(const bytes& stream, bool rsa, int16_t key) {
  bytes s = stream;
  std::string error;
  EXPECT_TRUE(sign::sign_stream(&s, rsa, key, &error)) << error;
  return bytes(s.begin() + static_cast<long>(stream.size()), s.end());
}

// The 22 letters of the registers.
std::string letters(const uint8_t* reg) {
  std::string s;
  for (int i = 0; i < 11; ++i) {
    s += static_cast<char>('A' + (reg[i] >> 4));
    s += static_cast<char>('E' + (reg[i] & 15));
  }
  return s;
}

void fold_be32(uint8_t* reg, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  crc_calc(reg, b, 4);
}

// An RSA block 00 01 FF.. tail of k bytes, signed with the private key.
bytes forged_record(int16_t key, const bytes& block_tail, bool as_modulus = false) {
  const size_t k = sign::key_bytes(key);
  if (k < 18) return {};
  bytes blk(k, 0xFF);
  blk[0] = 0;
  blk[1] = 1;
  std::memcpy(blk.data() + k - block_tail.size(), block_tail.data(), block_tail.size());
  bytes sig;
  if (as_modulus) {
    RSAExtractKey(key);
    sig.assign(publicKey.modulus + 128 - k, publicKey.modulus + 128);
  } else {
    std::string error;
    EXPECT_TRUE(sign::rsa_private(key, blk, &sig, &error)) << error;
  }
  if (key < 0) return sign::signature_record(15, sig);
  bytes area{uint8_t(key >> 8), uint8_t(key)};
  area.insert(area.end(), sig.begin(), sig.end());
  return sign::signature_record(14, area);
}

}  // namespace

TEST(VerifyKvt, SignedSampleFlightsRoundTrip) {
  const sample_flight crc = sample(signing_style::crc);
  const sample_flight rsa = sample(signing_style::rsa);
  const struct {
    const sample_flight* s;
    bool rsa;
    int16_t key;
    Verdict verdict;
    uint16_t bits;
  } cases[] = {{&crc, false, 0, crc_ok, 0},       {&rsa, true, -1, rsa_ok, 144},
               {&rsa, true, 0x0007, rsa_ok, 192}, {&rsa, true, 0x1123, rsa_ok, 320},
               {&rsa, true, 0x214C, rsa_ok, 480}, {&rsa, true, 0x0000, rsa_ok, 192}};
  for (const auto& c : cases) {
    const bytes file =
        file_of(with_record(c.s->stream, signature_for(c.s->stream, c.rsa, c.key)), c.s->decrypt);
    const result r = verify(file);
    EXPECT_EQ(r.verdict, c.verdict) << std::hex << c.key;
    EXPECT_EQ(r.info.signature_bits, c.bits);
    EXPECT_STREQ(r.info.manufacturer, "KVT");
    EXPECT_EQ(r.info.serial, 123);
    EXPECT_EQ(r.info.flight_number, 1);
    EXPECT_EQ(r.info.date_image[0], 0xFB);
    EXPECT_EQ(r.info.date_image[1], 15);
    EXPECT_EQ(r.info.date_image[2], 7);
    uint16_t year;
    std::memcpy(&year, r.info.date_image + 3, 2);
    EXPECT_EQ(year, 26);
    EXPECT_EQ(r.info.fix_ext_count, 2);
    EXPECT_EQ(r.info.k_ext_count, 2);
  }
  // The binary header of the CRC style fills the texts and the class from the class table.
  const result r =
      verify(file_of(with_record(crc.stream, signature_for(crc.stream, false, 0)), crc.decrypt));
  EXPECT_NE(r.info.pilot[0], '\0');
  EXPECT_EQ(r.info.class_index, 7);
  EXPECT_STREQ(r.info.class_text, "");
}

TEST(VerifyKvt, DamagedAndForgedFiles) {
  const sample_flight rsa = sample(signing_style::rsa);
  const sample_flight crc = sample(signing_style::crc);
  const bytes rsa_sig = signature_for(rsa.stream, true, 0x1010);
  const bytes crc_sig = signature_for(crc.stream, false, 0);
  bytes digest(16);
  md5_bytes(rsa.stream.data(), rsa.stream.size(), digest.data());
  // The common signature block: zero separator and the MD5 algorithm prefix before the digest.
  bytes pkcs = {0x00, 0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
  pkcs.insert(pkcs.end(), digest.begin(), digest.end());

  // The byte offset of the first fix record of a stream.
  auto first_fix = [](const bytes& s) {
    for (size_t i = 0; i + 1 < s.size(); ++i)
      if (s[i] == TAG_FIX_VALID || s[i] == TAG_FIX_INVALID) return i;
    return size_t{0};
  };
  auto changed = [](bytes s, size_t at) {
    s[at] ^= 0x01;
    return s;
  };
  auto padded = [](bytes s, size_t at) {
    s.insert(s.begin() + static_cast<long>(at), 0);
    return s;
  };
  auto ring_key = [&](uint16_t id) {
    bytes r = rsa_sig;
    r[3] = uint8_t(id >> 8);
    r[4] = uint8_t(id);
    return r;
  };
  bytes type13 = rsa_sig;
  type13[2] = 13;

  const size_t rfix = first_fix(rsa.stream) + 4, cfix = first_fix(crc.stream) + 4;
  const struct {
    const char* what;
    bytes stream, signature;
    Verdict verdict;
  } cases[] = {
      {"rsa: changed fix byte", changed(rsa.stream, rfix), rsa_sig, rsa_digest},
      {"rsa: inserted padding byte", padded(rsa.stream, rfix - 4), rsa_sig, rsa_digest},
      {"rsa: ring 3 key id", rsa.stream, ring_key(0x3000), no_key},
      {"rsa: ring 4 key id", rsa.stream, ring_key(0x4000), no_key},
      {"rsa: ring 5 key id", rsa.stream, ring_key(0x5123), no_key},
      {"rsa: ring 6 key id", rsa.stream, ring_key(0x6FFF), no_key},
      {"rsa: ring 7 key id", rsa.stream, ring_key(0x7FFF), no_key},
      {"rsa: ring index 333", rsa.stream, ring_key(0x014D), no_key},
      {"rsa: ring index 4095", rsa.stream, ring_key(0x2FFF), no_key},
      {"rsa: other ring key", rsa.stream, ring_key(0x1011), rsa_failed},
      {"rsa: value equal to the modulus", rsa.stream, forged_record(0x1010, digest, true),
       rsa_failed},
      {"rsa: PKCS #1 block", rsa.stream, forged_record(0x1010, pkcs), rsa_failed},
      {"rsa: digest of other data", rsa.stream, forged_record(0x1010, bytes(16, 0x42)), rsa_digest},
      {"rsa: type 13", rsa.stream, type13, unknown_signature},
      {"rsa: top-bit key id in type 14 is the built-in key", rsa.stream,
       [&] {
         bytes r = forged_record(-1, digest);
         bytes a{0xFF, 0xFF};
         a.insert(a.end(), r.begin() + 3, r.begin() + 3 + r[1]);
         return sign::signature_record(14, a);
       }(),
       rsa_ok},
      {"crc: changed fix byte", changed(crc.stream, cfix), crc_sig, crc_bad},
      {"crc: inserted padding byte (not covered by the letters)", padded(crc.stream, cfix - 4),
       crc_sig, crc_ok},
      {"crc: changed letter", crc.stream, changed(crc_sig, 5), crc_bad},
      {"no signature", rsa.stream, {}, no_signature},
  };
  for (const auto& c : cases) {
    const bytes file = file_of(with_record(c.stream, c.signature), rsa.decrypt);
    EXPECT_EQ(verify(file).verdict, c.verdict) << c.what;
  }
}

TEST(VerifyKvt, EveryChangedByteOfAnRsaFileFailsTheCheck) {
  const sample_flight s = sample(signing_style::rsa, 30);
  const bytes sig = signature_for(s.stream, true, 0x0042);
  const bytes file = file_of(with_record(s.stream, sig), s.decrypt);
  ASSERT_EQ(verify(file).verdict, rsa_ok);
  // The stream, the record's count, type, key id and the signature bytes that count.
  const size_t covered = s.stream.size() + 3 + sig[1];
  for (size_t i = 0; i < covered; ++i) {
    bytes bad = file;
    bad[i] ^= 0x20;
    const Verdict v = verify(bad).verdict;
    ASSERT_NE(v, rsa_ok) << "byte " << i;
    ASSERT_NE(v, crc_ok) << "byte " << i;
  }
}

TEST(VerifyKvt, RegistersFromHandBuiltStream) {
  flight_writer w;
  w.start(3);
  w.text("HFPLTPILOT:Nobody");
  const uint8_t none[11] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(letters(none), "PTPTPTPTPTPTPTPTPTPTPT");
  {
    flight_writer x = w;
    x.crc_signature(letters(none));
    x.end();
    const result r = verify(x.file());
    EXPECT_EQ(r.verdict, crc_ok);
    EXPECT_STREQ(r.info.pilot, "Nobody");
    EXPECT_EQ(r.info.flight_number, 3);
  }
  // Origin, an event, a fix 100 s after the origin and a K record with offset byte 200.
  w.origin(36000, 2887038, 691000);
  w.event("PEVNOW");
  w.fix_offsets(true, 100, -5, 7, 512, 530);
  w.k_data(200, {});
  uint8_t reg[11];
  crc_init(reg, 11);
  fold_be32(&reg[0], 36100);
  crc_calc(&reg[0], reinterpret_cast<const uint8_t*>("PEV"), 3);
  fold_be32(&reg[1], 2887033);
  fold_be32(&reg[2], 691007);
  fold_be32(&reg[3], 36100);
  fold_be32(&reg[3], 36100 - 56);
  const uint8_t gnss[2] = {530 >> 8, 530 & 0xFF}, pressure[2] = {512 >> 8, 512 & 0xFF};
  crc_calc(&reg[4], gnss, 2);
  crc_calc(&reg[5], pressure, 2);
  crc_calc(&reg[10], reinterpret_cast<const uint8_t*>("A"), 1);
  w.crc_signature(letters(reg));
  flight_writer ended = w;
  ended.end();
  const result checked = verify(ended.file());
  EXPECT_EQ(checked.verdict, crc_ok);
  EXPECT_EQ(checked.fix.time, 36100);
  EXPECT_EQ(checked.fix.latitude, 2887033);
  EXPECT_EQ(checked.fix.validity, 'A');
}

// What follows a signature record is not covered by it, yet the converter writes it: only
// padding and the end record may follow. An RSA-signed file holds nothing the digest skips.
TEST(VerifyKvt, RecordsTheSignatureDoesNotCoverFailIt) {
  const sample_flight rsa = sample(signing_style::rsa, 60);
  const sample_flight crc = sample(signing_style::crc, 60);
  auto record = [](void (*add)(flight_writer&)) {
    flight_writer w;
    add(w);
    return w.stream();
  };
  const bytes late_fix = record([](flight_writer& w) { w.fix_offsets(true, 5, 1, 1, 500, 500); });
  const bytes header = record([](flight_writer& w) {
    header_fields h;
    h.pilot = "Other Pilot";
    w.header(h);
  });
  const bytes event = record([](flight_writer& w) { w.event("PEV"); });
  const bytes class_text = record([](flight_writer& w) { w.class_text("CLUB"); });
  const bytes unknown = {0x55};  // sized 0 by the sample's decrypt table
  const bytes end = record([](flight_writer& w) { w.end(); });
  const bytes padding(3, 0);

  // before: inserted before the first fix; after: between the signature and the end record.
  // rule: the rule of the record stream an RSA-signed file breaks (a CRC-signed one breaks
  // it too when the record lies after the signature).
  struct tamper {
    const char* what;
    bytes before, after;
    Verdict rsa, crc;
    fault rule = fault::none;
  } cases[] = {
      {"nothing", {}, {}, rsa_ok, crc_ok},
      {"padding after the signature", {}, padding, rsa_ok, crc_ok},
      {"fix after the signature", {}, late_fix, rsa_digest, crc_bad, fault::after_signature},
      {"padding and a fix after the signature",
       {},
       [&] {
         bytes b = padding;
         b.insert(b.end(), late_fix.begin(), late_fix.end());
         return b;
       }(),
       rsa_digest,
       crc_bad,
       fault::after_signature},
      {"second signature after the signature",
       {},
       {0xF5, 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A',
        'A',  'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A'},
       rsa_digest,
       crc_bad,
       fault::after_signature},
      // Signed over: the CRC registers take these records, the MD5 digest does not.
      {"header record before the fixes", header, {}, rsa_digest, crc_ok, fault::header_record},
      {"event record", event, {}, rsa_digest, crc_ok, fault::event_record},
      {"class text record", class_text, {}, rsa_digest, crc_ok, fault::class_text_record},
      {"unknown record", unknown, {}, rsa_digest, crc_ok, fault::unknown_record},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const sample_flight* s : {&rsa, &crc}) {
      const bool is_rsa = s == &rsa;
      bytes stream = s->stream;
      size_t at = 0;
      while (stream[at] != TAG_FIX_VALID) ++at;
      stream.insert(stream.begin() + static_cast<long>(at), c.before.begin(), c.before.end());
      for (const int16_t key :
           is_rsa ? std::vector<int16_t>{-1, 0x1042} : std::vector<int16_t>{0}) {
        bytes file = with_record(stream, signature_for(stream, is_rsa, key));
        file.insert(file.end(), c.after.begin(), c.after.end());
        file.insert(file.end(), end.begin(), end.end());
        file.insert(file.end(), s->decrypt.begin(), s->decrypt.end());
        const result r = verify(file);
        EXPECT_EQ(r.verdict, is_rsa ? c.rsa : c.crc) << key;
        // The reason names the rule and the record: its tag at its offset.
        const fault rule = is_rsa || !c.after.empty() ? c.rule : fault::none;
        EXPECT_EQ(r.why.rule, rule) << key;
        if (rule != fault::none) {
          ASSERT_LT(r.why.at, file.size());
          EXPECT_EQ(file[r.why.at], r.why.record);
          EXPECT_NE(r.why.record, 0);
        }
      }
    }
  }
  // No end record at all: the decrypt table would be read as records.
  const bytes signed_stream = with_record(rsa.stream, signature_for(rsa.stream, true, -1));
  bytes no_end = signed_stream;
  no_end.insert(no_end.end(), rsa.decrypt.begin(), rsa.decrypt.end());
  EXPECT_EQ(verify(no_end).verdict, rsa_digest);
}

// Behind the end record a recorder writes zero bytes at most, then the decrypt table as the
// file's last 256 bytes. Every other byte there fails a good signature of either type, with
// the reason and the offset of the first such byte.
TEST(VerifyKvt, BytesBehindTheEndRecordAreZerosAndTheDecryptTable) {
  const std::string flight =
      "AKVT00123\r\nHFDTE150795\r\nHFPLTPILOTINCHARGE:Made Up\r\n"
      "B1200004700000N00800000EA0100001000\r\nB1200014700000N00800000EA0100001000\r\n"
      "B1200024700000N00800000EA0100001000\r\n";
  const bytes text(flight.begin(), flight.end());
  std::array<uint8_t, 256> newer_kind{};
  newer_kind[0x55] = 9;  // a record kind of a newer recorder, which this file does not hold
  struct row {
    const char* what;
    bytes gap;                                      // between the end record and the table
    std::optional<std::array<uint8_t, 256>> table;  // the sample's own table when empty
    bytes after;                                    // behind the table
    size_t cut = 0;                                 // bytes cut off the end of the whole file
    fault rule;
    int64_t at;  // offset of the fault from the end record's tag; -1: the table's first byte
  };
  std::array<uint8_t, 256> text_table{};
  std::memcpy(text_table.data(), text.data(), std::min(text.size(), text_table.size()));
  const row rows[] = {
      {"as written", {}, {}, {}, 0, fault::none, 0},
      {"padding before the table", bytes(700, 0), {}, {}, 0, fault::none, 0},
      {"a table of zeros", {}, std::array<uint8_t, 256>{}, {}, 0, fault::none, 0},
      {"a length for a kind the file does not hold", {}, newer_kind, {}, 0, fault::none, 0},
      {"a flight between the end record and the table",
       text,
       {},
       {},
       0,
       fault::after_end_record,
       10},
      {"a flight after padding",
       [&] {
         bytes b(5, 0);
         b.insert(b.end(), text.begin(), text.end());
         return b;
       }(),
       {},
       {},
       0,
       fault::after_end_record,
       15},
      {"a flight in the table", {}, text_table, {}, 0, fault::decrypt_table, -1},
      {"a byte after the table", {}, {}, {'\n'}, 0, fault::decrypt_table, -1},
      {"a table cut short", {}, {}, {}, 100, fault::no_decrypt_table, 10},
      {"no table", {}, {}, {}, 256, fault::no_decrypt_table, 10},
      {"the end record cut", {}, {}, {}, 256 + 4, fault::cut_record, 0},
  };
  for (const signing_style style : {signing_style::rsa, signing_style::crc}) {
    const sample_flight s = sample(style, 60);
    const bool rsa = style == signing_style::rsa;
    const bytes stream = with_record(s.stream, signature_for(s.stream, rsa, rsa ? -1 : 0));
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(r.what) + (rsa ? ", RSA" : ", CRC"));
      bytes file = stream;
      const size_t end_at = file.size();
      file.push_back(TAG_END);
      file.insert(file.end(), LEN_END, 0);
      file.insert(file.end(), r.gap.begin(), r.gap.end());
      const auto& table = r.table ? *r.table : s.decrypt;
      file.insert(file.end(), table.begin(), table.end());
      file.insert(file.end(), r.after.begin(), r.after.end());
      file.resize(file.size() - r.cut);
      for (const result& got : {verify(file), verify_on_disk(file)}) {
        EXPECT_EQ(got.verdict,
                  r.rule == fault::none ? (rsa ? rsa_ok : crc_ok) : (rsa ? rsa_digest : crc_bad));
        EXPECT_EQ(got.why.rule, r.rule);
        const uint64_t at = r.at < 0 ? file.size() - 256 : end_at + static_cast<uint64_t>(r.at);
        if (r.rule != fault::none) {
          EXPECT_EQ(got.why.at, at);
        }
      }
    }
  }
}

// A file whose last records look like those of an RSA-signed file is first walked without
// the register folds; when its first signature is a CRC one after all, the verdict must still
// be that of the folded registers.
TEST(VerifyKvt, FilesEndingLikeRsaFilesKeepTheirCrcVerdict) {
  const sample_flight crc = sample(signing_style::crc, 60);
  flight_writer end;
  end.end();
  // A text record (digested, not folded) with 0xF0 where an RSA signature record's tag would
  // stand, 44 bytes before the CRC signature record.
  std::string text(50, 'x');
  text[6] = '\xF0';
  flight_writer t;
  t.text(text);
  const bytes stream = with_record(crc.stream, t.stream());
  bytes file = with_record(stream, signature_for(stream, false, 0));
  file.insert(file.end(), end.stream().begin(), end.stream().end());
  file.insert(file.end(), crc.decrypt.begin(), crc.decrypt.end());
  ASSERT_EQ(file[file.size() - 256 - 10 - 67], TAG_RSA_SIGNATURE);
  EXPECT_EQ(verify(file).verdict, crc_ok);

  // An RSA signature record behind a good CRC signature: refused as a record after it.
  const bytes signed_crc = with_record(crc.stream, signature_for(crc.stream, false, 0));
  bytes both = with_record(signed_crc, signature_for(crc.stream, true, -1));
  both.insert(both.end(), end.stream().begin(), end.stream().end());
  both.insert(both.end(), crc.decrypt.begin(), crc.decrypt.end());
  ASSERT_EQ(both[both.size() - 256 - 10 - 67], TAG_RSA_SIGNATURE);
  EXPECT_EQ(verify(both).verdict, crc_bad);
}

TEST(VerifyKvt, UnknownRecordBudget) {
  const sample_flight s = sample(signing_style::crc, 20);
  for (int count : {15, 16}) {
    bytes stream = s.stream;
    auto table = s.decrypt;
    table[0x55] = 3;
    for (int i = 0; i < count; ++i) stream.insert(stream.end(), {0x55, 1, 2, 3});
    const bytes file = file_of(with_record(stream, signature_for(s.stream, false, 0)), table);
    EXPECT_EQ(verify(file).verdict, count == 15 ? crc_ok : bad_file) << count;
  }
}

TEST(VerifyKvt, HostileAndCutFiles) {
  const sample_flight s = sample(signing_style::rsa, 20);
  const bytes sig = signature_for(s.stream, true, -1);
  auto rsa_rec = [](uint8_t n, uint8_t type) {
    bytes r(67, 0x77);
    r[0] = TAG_RSA_SIGNATURE;
    r[1] = n;
    r[2] = type;
    r[3] = 0x00;  // for type 14: key id 0x0001, a ring key
    r[4] = 0x01;
    return r;
  };
  const bytes full = file_of(with_record(s.stream, sig), s.decrypt);
  const struct {
    const char* what;
    bytes file;
    Verdict verdict;
  } cases[] = {
      {"empty file", {}, no_signature},
      {"shorter than 8 bytes", {0x80, 'S', 'T', 'R'}, no_signature},
      {"cut inside the signature record",
       bytes(full.begin(), full.begin() + static_cast<long>(s.stream.size() + 30)), no_signature},
      {"cut inside a fix record", bytes(full.begin(), full.begin() + 40), no_signature},
      {"n beyond the area, type 15", file_of(with_record(s.stream, rsa_rec(255, 15)), s.decrypt),
       rsa_failed},
      {"n beyond the area, type 14", file_of(with_record(s.stream, rsa_rec(200, 14)), s.decrypt),
       rsa_failed},
      {"n of 1, type 14", file_of(with_record(s.stream, rsa_rec(1, 14)), s.decrypt), rsa_failed},
      {"zero bytes only", bytes(600, 0), no_signature},
  };
  for (const auto& c : cases) EXPECT_EQ(verify(c.file).verdict, c.verdict) << c.what;
  // The claimed length is what the verdict line shows.
  EXPECT_EQ(verify(cases[4].file).info.signature_bits, 8 * 255);
}

TEST(VerifyKvt, DumpFileHoldsTheDigestedStreamAndProgressSeesEveryRecord) {
  const sample_flight s = sample(signing_style::rsa, 20);
  bytes stream = s.stream;
  stream.insert(stream.end(), 3, 0);  // three padding bytes, digested one by one
  const bytes sig = signature_for(stream, true, 0x2001);
  const bytes file = file_of(with_record(stream, sig), s.decrypt);

  const fs::path old = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / ("verify_kvt_dbg_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  md5_set_dump(true);
  FILE* f = fmemopen(const_cast<uint8_t*>(file.data()), file.size(), "rb");
  flight_info info{};
  static std::vector<uint32_t> positions;
  positions.clear();
  const Verdict verdict = decode_verify_kvt(f, &info, [](uint32_t p) { positions.push_back(p); });
  std::fclose(f);
  std::ifstream in("dbg", std::ios::binary);
  const bytes dumped((std::istreambuf_iterator<char>(in)), {});
  fs::current_path(old);
  fs::remove_all(dir);
  md5_set_dump(false);

  EXPECT_EQ(verdict, rsa_ok);
  EXPECT_EQ(dumped, stream);  // the RSA style digests every record it holds
  ASSERT_GE(positions.size(), 4u);
  EXPECT_EQ(positions.front(), 0u);
  EXPECT_EQ(positions.back(), stream.size());                     // the signature record's tag
  EXPECT_EQ(positions[positions.size() - 2], stream.size() - 1);  // each padding byte
  for (size_t i = 1; i < positions.size(); ++i) EXPECT_LT(positions[i - 1], positions[i]);
}

TEST(VerifyKvt, FilesLongerThanTheReadWindow) {
  // Four hours of fixes: records cross the 64 KiB window of the reader several times.
  const sample_flight s = sample(signing_style::rsa, 14400);
  ASSERT_GT(s.stream.size(), 3u * 65536);
  const bytes sig = signature_for(s.stream, true, 0x1001);
  const bytes file = file_of(with_record(s.stream, sig), s.decrypt);
  EXPECT_EQ(verify(file).verdict, rsa_ok);
  for (size_t at : {size_t{65535}, size_t{65536}, size_t{131073}, s.stream.size() - 1}) {
    bytes bad = file;
    bad[at] ^= 0x04;
    EXPECT_NE(verify(bad).verdict, rsa_ok) << at;
  }
  // Cut anywhere near a window edge: never a good verdict, never a read past the end.
  for (size_t cut = 65530; cut < 65545; ++cut)
    EXPECT_EQ(verify(bytes(file.begin(), file.begin() + static_cast<long>(cut))).verdict,
              no_signature)
        << cut;
}

TEST(VerifyKvt, FilesOnDiskLongerThanTheMappedWindow) {
  // Twenty hours of fixes: a file on disk is read in mapped windows of 1 MiB, and records cross
  // the edge of the first one. Flipped bytes around the edge fail the check, cut files give no
  // signature, exactly as over a memory stream.
  const sample_flight s = sample(signing_style::rsa, 72000);
  const size_t edge = size_t{1} << 20;
  ASSERT_GT(s.stream.size(), edge + 4096);
  const bytes sig = signature_for(s.stream, true, 0x1001);
  const bytes file = file_of(with_record(s.stream, sig), s.decrypt);
  EXPECT_EQ(verify_on_disk(file).verdict, rsa_ok);
  for (size_t at : {edge - 1, edge, edge + 1, s.stream.size() - 1}) {
    bytes bad = file;
    bad[at] ^= 0x04;
    EXPECT_EQ(verify_on_disk(bad).verdict, verify(bad).verdict) << at;
    EXPECT_NE(verify_on_disk(bad).verdict, rsa_ok) << at;
  }
  for (size_t cut = edge - 6; cut < edge + 8; ++cut)
    EXPECT_EQ(verify_on_disk(bytes(file.begin(), file.begin() + static_cast<long>(cut))).verdict,
              no_signature)
        << cut;
  // A CRC-signed flight of that length is walked with the folds, and only dumped.
  const sample_flight c = sample(signing_style::crc, 72000);
  const bytes crc_file =
      file_of(with_record(c.stream, signature_for(c.stream, false, 0)), c.decrypt);
  EXPECT_EQ(verify_on_disk(crc_file).verdict, crc_ok);
  bytes crc_bad = crc_file;
  crc_bad[edge + 2] ^= 0x10;
  EXPECT_EQ(verify_on_disk(crc_bad).verdict, verify(crc_bad).verdict);
}

namespace {

// The offset of the last record of stream that starts at or before `at`.
size_t record_start_before(const bytes& stream, size_t at, const std::array<uint8_t, 256>& table) {
  uint16_t fix_ext = 0, k_ext = 0;
  size_t p = 0;
  for (;;) {
    const uint8_t tag = stream[p];
    if (tag == TAG_FIX_MASK) fix_ext = count_extensions(be16(&stream[p + 3]));
    if (tag == TAG_K_MASK) k_ext = count_extensions(be16(&stream[p + 3]));
    const size_t next = p + 1 + record_payload_length(tag, fix_ext, k_ext, table.data());
    if (next > at) return p;
    p = next;
  }
}

// The file the progress callback cuts, and when: at the first record from position `when` on,
// another process cuts it to `size` bytes; from position `restore_when` on (when not 0), it
// writes the whole file again, as a tool that replaces a file in place does.
struct {
  const char* path;
  uint32_t when;
  size_t size;
  uint32_t restore_when;
  const bytes* whole;
  bool done;
  uint32_t last_position;  // the last position the callback saw
} cut_plan;

void cut_when_reached(uint32_t position) {
  cut_plan.last_position = position;
  if (!cut_plan.done && position >= cut_plan.when) {
    cut_plan.done = true;
    EXPECT_EQ(truncate(cut_plan.path, static_cast<off_t>(cut_plan.size)), 0);
  }
  if (cut_plan.done && cut_plan.restore_when && position >= cut_plan.restore_when) {
    cut_plan.restore_when = 0;
    FILE* out = std::fopen(cut_plan.path, "r+b");
    EXPECT_TRUE(out && std::fwrite(cut_plan.whole->data(), 1, cut_plan.whole->size(), out) ==
                           cut_plan.whole->size());
    if (out) std::fclose(out);
  }
}

}  // namespace

TEST(VerifyKvt, FilesCutUnderTheCheckGiveTheVerdictOfTheCutFile) {
  // Another process cuts a file on disk after the check mapped it: before the walks (through a
  // map attached beforehand) or while the file is walked (from the progress callback, a window
  // already mapped; the cut lies behind the walk or ahead of it). Reads past the cut see zeros
  // instead of ending the program, and the check gives the verdict of the file cut there, which
  // is never OK, even when the whole file is written back before the walk reaches the next
  // window: a file that changed under the check ends where it changed.
  // Padding puts a record at the start of the second window (1 MiB), so that a walk that went
  // on there would read the records written back, and it puts the signature record 8 bytes
  // before a page boundary, so that a cut at the boundary splits it with the part after the cut
  // in a page the file no longer holds.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t edge = size_t{1} << 20;
  const fs::path path =
      fs::temp_directory_path() / ("verify_kvt_cut_" + std::to_string(getpid()) + ".KVT");
  for (const bool rsa : {true, false}) {
    const sample_flight s = sample(rsa ? signing_style::rsa : signing_style::crc, 72000);
    bytes stream = s.stream;
    const size_t before_edge = record_start_before(stream, edge, s.decrypt);
    stream.insert(stream.begin() + static_cast<long>(before_edge), edge - before_edge, TAG_PADDING);
    stream.resize(stream.size() + (2 * page - 8 - stream.size() % page) % page, TAG_PADDING);
    const size_t sig_at = stream.size();
    const bytes file = file_of(with_record(stream, signature_for(stream, rsa, 0x1001)), s.decrypt);
    ASSERT_EQ(verify(file).verdict, rsa ? rsa_ok : crc_ok);
    const size_t sig_end = sig_at + 1 + (rsa ? LEN_RSA_SIGNATURE : LEN_CRC_SIGNATURE);
    ASSERT_GT(sig_at, edge + 8192);
    constexpr uint32_t kBeforeTheWalks = UINT32_MAX;
    struct {
      size_t cut;
      uint32_t when;
      bool faults;  // a read reaches a page past the one the cut lies in
      uint32_t restore_when = 0;
    } const cases[] = {
        {100000, kBeforeTheWalks, true},
        {edge + 5000, kBeforeTheWalks, true},
        {sig_at + 8, kBeforeTheWalks, true},
        {sig_end, kBeforeTheWalks, false},
        {100000, 0, true},
        {edge - 5000, edge + 100, true},
        {sig_at + 8, 0, true},
        {100000, 0, true, 200000},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (rsa ? "RSA" : "CRC") << " cut at " << c.cut
                                      << (c.when == kBeforeTheWalks ? " before the walks" : "")
                                      << (c.restore_when ? ", written again" : ""));
      const bytes cut_file(file.begin(), file.begin() + static_cast<long>(c.cut));
      const Verdict expected = verify(cut_file).verdict;
      EXPECT_NE(expected, rsa_ok);
      EXPECT_NE(expected, crc_ok);
      FILE* out = std::fopen(path.c_str(), "wb");
      ASSERT_TRUE(out && std::fwrite(file.data(), 1, file.size(), out) == file.size());
      std::fclose(out);
      FILE* f = std::fopen(path.c_str(), "rb");
      ASSERT_TRUE(f);
      file_map map;
      ASSERT_TRUE(map.attach(f));
      cut_plan = {path.c_str(), c.when, c.cut, c.restore_when, &file, false, 0};
      if (c.when == kBeforeTheWalks) cut_when_reached(c.when);
      flight_info info{};
      md5_set_dump(false);
      const Verdict got =
          decode_verify_kvt(f, &info, c.when == kBeforeTheWalks ? nullptr : cut_when_reached, &map);
      std::fclose(f);
      EXPECT_TRUE(cut_plan.done);
      EXPECT_EQ(got, expected);
      EXPECT_TRUE(map.changed() || !c.faults);
      // The walk ends with the window in which it met the cut; it reads nothing written back.
      if (c.restore_when) {
        EXPECT_LE(cut_plan.last_position, edge);
      }
    }
  }
  fs::remove(path);
}

TEST(VerifyKvt, SignerAndVerifierAgreeOnEveryRecordKind) {
  // The unsigned style holds every record kind: header, class text, events, padding, an unknown
  // record sized by the decrypt table, text records, task, K data. A CRC signature covers
  // them; an RSA signature over such a stream is refused, since its digest skips some of them.
  const sample_flight s = sample(signing_style::none, 400);
  for (const bool rsa : {false, true}) {
    bytes stream = s.stream;
    std::string error;
    ASSERT_TRUE(sign::sign_stream(&stream, rsa, 0x0100, &error, s.decrypt.data())) << error;
    EXPECT_EQ(verify(file_of(stream, s.decrypt)).verdict, rsa ? rsa_digest : crc_ok);
  }
}

// Without a progress callback a check takes fixes, extensions, K data and padding in a tight
// loop, digests and dumps whole pieces of its read window, and may walk a file twice (folds
// or digest left out on the first walk). With a callback it takes every record on its own in
// one walk. A file on disk is read through mapped windows, a memory stream into a buffer. All
// must give the same verdict, flight facts, fix state and dump, whatever the file holds:
// records the digest skips, padding, a signature of the other kind first, damage.
TEST(VerifyKvt, WalksWithAndWithoutProgressCallbackAgree) {
  struct outcome {
    Verdict verdict;
    flight_info info;
    fix_state last_fix;
    bytes dump;
  };
  const fs::path old = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / ("verify_kvt_walks_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  md5_set_dump(true);
  // on_disk: the file is written to disk and read from there (mapped windows), not from a
  // memory stream (buffered reads).
  const auto check = [](const bytes& file, progress cb, bool on_disk = false) {
    outcome o{};
    FILE* f = nullptr;
    if (on_disk) {
      if (FILE* out = std::fopen("flight.KVT", "wb")) {
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
      }
      f = std::fopen("flight.KVT", "rb");
    } else {
      f = fmemopen(const_cast<uint8_t*>(file.data()), file.size(), "rb");
    }
    if (!f) f = std::tmpfile();
    const verify_result checked = check_kvt(f, &o.info, program_context(), cb);
    o.verdict = checked.verdict;
    std::fclose(f);
    o.last_fix = checked.fix;
    MD5Init();  // closes the dump of an abandoned run
    std::ifstream in("dbg", std::ios::binary);
    const bytes dumped((std::istreambuf_iterator<char>(in)), {});
    o.dump = dumped;
    return o;
  };

  const sample_flight rsa = sample(signing_style::rsa, 3000);
  const sample_flight crc = sample(signing_style::crc, 600);
  const sample_flight all = sample(signing_style::none, 400);  // every record kind, padding
  flight_writer end;
  end.end();
  const auto finish = [&](bytes stream, const sample_flight& s) {
    stream.insert(stream.end(), end.stream().begin(), end.stream().end());
    stream.insert(stream.end(), s.decrypt.begin(), s.decrypt.end());
    return stream;
  };
  const bytes rsa_signed = with_record(rsa.stream, signature_for(rsa.stream, true, 0x2001));
  const bytes crc_signed = with_record(crc.stream, signature_for(crc.stream, false, 0));
  std::vector<bytes> files = {
      finish(rsa_signed, rsa),
      finish(crc_signed, crc),
      // An RSA signature before the CRC one, in a file that does not end like an RSA file.
      finish(with_record(with_record(crc.stream, signature_for(crc.stream, true, -1)),
                         signature_for(crc.stream, false, 0)),
             crc),
      // A CRC signature before the RSA one, in a file that ends like one.
      finish(with_record(crc_signed, signature_for(crc.stream, true, -1)), crc),
      // A good RSA signature with padding behind it: the file does not end like an RSA file.
      finish(with_record(rsa_signed, bytes(3, 0)), rsa),
  };
  // Fix extension records of other lengths than the common four bytes: three extensions, one.
  for (const uint16_t mask : {uint16_t{0x2005}, uint16_t{0x0001}}) {
    for (const signing_style style : {signing_style::crc, signing_style::rsa}) {
      sample_options o;
      o.style = style;
      o.duration_s = 900;
      o.seed = 5;
      o.fix_mask = mask;
      const sample_flight w = generate_sample_flight(o);
      const bool rsa_style = style == signing_style::rsa;
      files.push_back(finish(with_record(w.stream, signature_for(w.stream, rsa_style, 0x2001)), w));
    }
  }
  for (const bool as_rsa : {false, true}) {
    bytes stream = all.stream;
    std::string error;
    ASSERT_TRUE(sign::sign_stream(&stream, as_rsa, 0x0100, &error, all.decrypt.data())) << error;
    files.push_back(file_of(stream, all.decrypt));
  }
  // Padding runs between fixes of the RSA file, and damage: flipped bytes and cut files.
  bytes padded = rsa.stream;
  for (size_t at = padded.size() / 2; at > 200; at -= at / 3 + 1)
    if (padded[at] == TAG_FIX_VALID) padded.insert(padded.begin() + static_cast<long>(at), 5, 0);
  files.push_back(finish(with_record(padded, signature_for(padded, true, 0x2001)), rsa));
  std::mt19937 rng(2026);
  const size_t base = files.size();
  for (size_t i = 0; i < base; ++i) {
    for (int k = 0; k < 12; ++k) {
      bytes bad = files[i];
      bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      files.push_back(bad);
    }
    files.emplace_back(files[i].begin(),
                       files[i].begin() + static_cast<long>(rng() % files[i].size()));
  }

  for (size_t i = 0; i < files.size(); ++i) {
    const outcome fast = check(files[i], nullptr);
    const outcome each = check(files[i], [](uint32_t) {});
    EXPECT_EQ(fast.verdict, each.verdict) << "file " << i;
    EXPECT_EQ(std::memcmp(&fast.info, &each.info, sizeof fast.info), 0) << "file " << i;
    EXPECT_TRUE(same_fix(fast.last_fix, each.last_fix)) << "file " << i;
    EXPECT_EQ(fast.dump, each.dump) << "file " << i;
    const outcome disk = check(files[i], nullptr, true);
    EXPECT_EQ(fast.verdict, disk.verdict) << "file " << i;
    EXPECT_EQ(std::memcmp(&fast.info, &disk.info, sizeof fast.info), 0) << "file " << i;
    EXPECT_TRUE(same_fix(fast.last_fix, disk.last_fix)) << "file " << i;
    EXPECT_EQ(fast.dump, disk.dump) << "file " << i;
    if (i < base) {
      EXPECT_NE(fast.verdict, no_signature) << "file " << i;
    }
  }
  EXPECT_EQ(check(files[0], nullptr).verdict, rsa_ok);
  EXPECT_EQ(check(files[1], nullptr).verdict, crc_ok);
  EXPECT_EQ(check(files[4], nullptr).verdict, rsa_ok);
  EXPECT_EQ(check(files[base - 1], nullptr).verdict, rsa_ok);  // padding is digested
  fs::current_path(old);
  fs::remove_all(dir);
  md5_set_dump(false);
}
