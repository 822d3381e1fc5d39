// IGC file verifier: signed sample flights converted to IGC verify with the binary verifier's
// digest and registers; crafted lines rebuild the exact record bytes; every tampered or
// hostile copy fails.
#include "vali/verify_igc.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "testkit/flight_sample.h"
#include "testkit/flight_writer.h"
#include "testkit/sign.h"
#include "unit/test_convert.h"
#include "unit/test_files.h"
#include "vali/md5.h"
#include "vali/verify_kvt.h"

namespace {

using enum Verdict;

using test_files::read_file;

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

// Every test runs in a folder of its own: the digest run writes "dbg" into the current one.
class VerifyIgc : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    char tmpl[] = "/tmp/verify_igc_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  fs::path old_, dir_;
};

struct igc_result {
  Verdict verdict;
  flight_info info;
  uint8_t registers[11];
  fix_state fix;
  bytes dump;  // what the digest run wrote to "dbg"
};

// Verifies an IGC text (or, with binary set, a binary flight file) from memory in the
// program's context and collects what the run left behind.
igc_result verify_text(const std::string& text, bool binary = false,
                       const igc_options& options = {}) {
  igc_result r{};
  FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  const verify_result result = binary ? check_kvt(f, &r.info, program_context())
                                      : check_igc(f, &r.info, program_context(), options);
  r.verdict = result.verdict;
  std::memcpy(r.registers, result.registers, sizeof r.registers);
  r.fix = result.fix;
  std::fclose(f);
  // A run that ended without a signature check is still open: finish it to close "dbg".
  if (ctx.state[0] | ctx.state[1] | ctx.state[2] | ctx.state[3]) MD5Final();
  if (FILE* d = std::fopen("dbg", "rb")) {
    uint8_t buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, d)) > 0;)
      r.dump.insert(r.dump.end(), buf, buf + n);
    std::fclose(d);
  }
  return r;
}

std::string convert(const bytes& file) { return test_convert::igc_of(file); }

// A signed sample flight: the binary verifier's view of its stream and its IGC text.
struct signed_flight {
  sign::stream_fold binary;
  bytes file;
  std::string igc;
};

signed_flight make_flight(sample_options o, int16_t key = -1) {
  o.keep_fixes = false;
  sample_flight s = generate_sample_flight(o);
  signed_flight out;
  EXPECT_TRUE(sign::fold(s.stream.data(), s.stream.size(), s.decrypt.data(), &out.binary));
  std::string error;
  EXPECT_TRUE(sign::sign_stream(&s.stream, o.style == signing_style::rsa, key, &error)) << error;
  out.file = finish_flight(s.stream, s.decrypt);
  out.igc = convert(out.file);
  return out;
}

sample_options options(signing_style style, uint32_t seed = 7, uint32_t duration = 900) {
  sample_options o;
  o.style = style;
  o.seed = seed;
  o.duration_s = duration;
  return o;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
    s.replace(p, from.size(), to);
  return s;
}

// ---- Round trips -------------------------------------------------------------------------

struct round_trip_case {
  const char* name;
  signing_style style;
  int16_t key;
  uint16_t fix_mask;
  uint16_t k_mask;
  uint16_t k_interval;
  uint8_t class_index;
  uint8_t flight_number;
  const char* recorder_type;
  const char* manufacturer = "KVT";
  std::optional<Verdict> verdict = {};  // none: the good verdict of the style
};

TEST_F(VerifyIgc, SignedFlightsVerifyWithTheBinaryDigestAndRegisters) {
  const char* kTandril = "ORBETRONICAL,TANDRIL";
  const round_trip_case cases[] = {
      {"rsa built-in key", signing_style::rsa, -1, 0x2001, 0x0088, 60, 7, 1, ""},
      {"rsa key ring 0", signing_style::rsa, 0x0005, 0x2001, 0x0088, 30, 2, 3, ""},
      {"rsa key ring 2", signing_style::rsa, 0x214C, 0x7FFF, 0x7FFF, 10, 7, 9, "KVT-FR"},
      {"rsa no extensions", signing_style::rsa, -1, 0, 0, 0, 0, 200, ""},
      {"crc", signing_style::crc, -1, 0x2001, 0x0088, 60, 7, 1, ""},
      {"crc all extensions", signing_style::crc, -1, 0x7FFF, 0x7FFF, 7, 7, 42, "KVT-FR"},
      {"crc named class", signing_style::crc, -1, 0, 0x0004, 1, 3, 255, ""},
      // The sample's comment lines keep the code KVT whatever the recorder's code; a recorder
      // of the named type with firmware 1.3 has them digested by the foreign-code rule.
      {"rsa PMW recorder of the named type", signing_style::rsa, -1, 0x2001, 0x0088, 60, 7, 1,
       kTandril, "PMW"},
      {"rsa PMW recorder of another type", signing_style::rsa, -1, 0x2001, 0x0088, 60, 7, 1,
       "OTHER", "PMW", rsa_digest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sample_options o = options(c.style, 11, 1200);
    o.fix_mask = c.fix_mask;
    o.k_mask = c.k_mask;
    o.k_interval_s = c.k_interval;
    o.class_index = c.class_index;
    o.flight_number = c.flight_number;
    o.recorder_type = c.recorder_type;
    o.manufacturer = c.manufacturer;
    const signed_flight f = make_flight(o, c.key);
    // The sample must hold every kind of line the converter writes.
    for (const char* kind :
         {"\nHFRFW", "\nHFRHW", "\nHFPLT", "\nHFGPS", "\nC", "\nL", "\nE", "\nG"})
      EXPECT_NE(f.igc.find(kind), std::string::npos) << kind;
    if (c.k_interval) {
      EXPECT_NE(f.igc.find("\nK"), std::string::npos);
    }

    const igc_result r = verify_text(f.igc);
    const bool rsa = c.style == signing_style::rsa;
    // The same file with LF or CR line ends gets the same verdict.
    for (const char* end : {"\n", "\r"})
      EXPECT_EQ(verify_text(replace_all(f.igc, "\r\n", end)).verdict, r.verdict) << int(*end);
    if (c.verdict) {
      EXPECT_EQ(r.verdict, *c.verdict);
      continue;
    }
    EXPECT_EQ(r.verdict, rsa ? rsa_ok : crc_ok);
    // Events and header lines of an RSA-style flight are text records, which the binary side
    // does not fold into registers 0, 7 and 9; every other register matches in both styles.
    for (int i = 0; i < 11; ++i) {
      if (!rsa || (i != 0 && i != 7 && i != 9)) {
        EXPECT_EQ(r.registers[i], f.binary.registers[i]) << "register " << i;
      }
    }
    // The binary verifier itself agrees. An RSA-style stream is digested whole on both sides,
    // so the dumps are equal byte for byte.
    const igc_result b = verify_text(std::string(f.file.begin(), f.file.end()), true);
    EXPECT_EQ(b.verdict, r.verdict);
    if (rsa) {
      EXPECT_EQ(r.dump, f.binary.digested);
      EXPECT_EQ(r.dump, b.dump);
      EXPECT_EQ(r.info.signature_bits, c.key < 0 ? 144 : c.key < 0x1000 ? 192 : 480);
    } else {
      EXPECT_EQ(r.info.signature_bits, 0);
    }
    EXPECT_STREQ(r.info.manufacturer, c.manufacturer);
    EXPECT_EQ(r.info.serial, 123);
    EXPECT_EQ(r.info.flight_number, c.flight_number);
    EXPECT_EQ(r.info.fix_ext_count, count_extensions(c.fix_mask));
    EXPECT_EQ(r.info.class_index, c.class_index);
    EXPECT_STREQ(r.info.recorder_type, c.recorder_type);
  }
}

// The times of a converted file as the earliest versions wrote them: B and K lines go on
// counting hours past 23 after midnight instead of wrapping, as L ORIGIN lines do. *changed counts
// the lines.
std::string unwrapped_times(const std::string& igc, int* changed = nullptr) {
  std::string out;
  int64_t day = 0, last = 0;
  int n = 0;
  for (size_t at = 0; at < igc.size();) {
    const size_t end = igc.find("\r\n", at);
    std::string line = igc.substr(at, end - at);
    at = end + 2;
    size_t pos = 0;
    if (line[0] == 'B' || line[0] == 'K') pos = 1;
    if (line.compare(0, 1, "L") == 0 && line.compare(4, 6, "ORIGIN") == 0) pos = 10;
    if (pos) {
      const int64_t t = std::stoi(line.substr(pos, 2)) * 3600 +
                        std::stoi(line.substr(pos + 2, 2)) * 60 +
                        std::stoi(line.substr(pos + 4, 2));
      // An L ORIGIN line of the converter has its hours unwrapped already.
      int64_t abs = t >= 86400 ? t : t + 86400 * day;
      if (abs < last - 43200) {
        ++day;
        abs += 86400;
      }
      day = abs / 86400;
      last = abs;
      if (abs >= 86400) {
        char hours[8];
        std::snprintf(hours, sizeof hours, "%02d", static_cast<int>(abs / 3600));
        line.replace(pos, 2, hours);
        ++n;
      }
    }
    out += line + "\r\n";
  }
  if (changed) *changed = n;
  return out;
}

// A flight across midnight: the converter writes its times wrapped to 00-23 hours, earlier
// versions wrote them unwrapped (24 hours and on). Both forms verify, with every line-end
// style, and re-encode to the same record stream; a file that mixes the two forms does not.
TEST_F(VerifyIgc, FlightsAcrossMidnightVerifyInBothTimeForms) {
  const struct {
    const char* name;
    signing_style style;
    int16_t key;
  } cases[] = {{"rsa built-in key", signing_style::rsa, -1},
               {"rsa key ring 1", signing_style::rsa, 0x1042},
               {"crc", signing_style::crc, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sample_options o = options(c.style, 17, 7200);
    o.start_time = 23 * 3600;
    o.k_interval_s = 30;
    const signed_flight f = make_flight(o, c.key);
    // Fixes, K lines and events on both sides of midnight, all wrapped.
    for (const char* line : {"\nB2359", "\nB0000", "\nK0000", "\nE23", "\nE00"})
      EXPECT_NE(f.igc.find(line), std::string::npos) << line;
    EXPECT_EQ(f.igc.find("\nB24"), std::string::npos);
    int unwrapped_lines = 0;
    const std::string old_form = unwrapped_times(f.igc, &unwrapped_lines);
    ASSERT_GT(unwrapped_lines, 3600);
    const bool rsa = c.style == signing_style::rsa;
    const igc_result wrapped = verify_text(f.igc);
    EXPECT_EQ(wrapped.verdict, rsa ? rsa_ok : crc_ok);
    if (rsa) {
      EXPECT_EQ(wrapped.dump, f.binary.digested);
    }
    for (const char* end : {"\r\n", "\n", "\r"}) {
      for (const std::string* text : {&f.igc, &old_form}) {
        const igc_result r = verify_text(replace_all(*text, "\r\n", end));
        EXPECT_EQ(r.verdict, wrapped.verdict) << (text == &f.igc ? "wrapped" : "unwrapped");
        EXPECT_EQ(r.dump, wrapped.dump);
        EXPECT_EQ(0, std::memcmp(r.registers, wrapped.registers, 11));
      }
    }
    // One unwrapped fix among wrapped ones, and one wrapped fix among unwrapped ones.
    const size_t first = old_form.find("\nB24") + 1;
    const size_t next = old_form.find("\nB24", first) + 1;
    std::string mixed = f.igc;
    mixed.replace(first, 7, old_form.substr(first, 7));
    std::string mixed_old = old_form;
    mixed_old.replace(next, 7, f.igc.substr(next, 7));
    for (const std::string& m : {mixed, mixed_old})
      EXPECT_EQ(verify_text(m).verdict, rsa ? rsa_igc_bad : crc_igc_bad);
  }
}

// ---- Tampering ---------------------------------------------------------------------------

using edit = std::function<std::string(std::string)>;

// Position of the n-th line (from 0) that begins with prefix.
size_t nth_line(const std::string& s, const std::string& prefix, int n = 0) {
  size_t pos = 0;
  for (;;) {
    if (s.compare(pos, prefix.size(), prefix) == 0 && n-- == 0) return pos;
    pos = s.find('\n', pos);
    if (pos == std::string::npos) return std::string::npos;
    ++pos;
  }
}
size_t line_end(const std::string& s, size_t pos) { return s.find("\r\n", pos); }

// The G record replaced by the given lines.
std::string with_g(std::string s, const std::string& g) {
  return s.substr(0, nth_line(s, "G")) + g;
}

std::string join_g_lines(const std::string& s) {
  const size_t g = nth_line(s, "G");
  std::string hex = replace_all(s.substr(g), "\r\nG", "");
  return s.substr(0, g) + hex;
}

void write_file(const fs::path& p, const std::string& s) {
  FILE* f = std::fopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(s.data(), 1, s.size(), f);
  std::fclose(f);
}

// Runs a program of the toolset in the current folder; returns its exit status, its output in
// *out.
int run(const std::string& command, std::string* out) {
  const int status =
      std::system((std::string(KVT_BIN_DIR) + "/" + command + " > out.txt 2>&1").c_str());
  *out = read_file("out.txt");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(VerifyIgc, ProgramsCheckConvertedFlightsEndToEnd) {
  const signed_flight rsa = make_flight(options(signing_style::rsa, 21));
  const signed_flight ring = make_flight(options(signing_style::rsa, 22), 0x1005);
  const signed_flight crc = make_flight(options(signing_style::crc, 23));
  write_file("RSA.KVT", std::string(rsa.file.begin(), rsa.file.end()));
  write_file("RING.KVT", std::string(ring.file.begin(), ring.file.end()));
  write_file("CRC.KVT", std::string(crc.file.begin(), crc.file.end()));
  std::string out;
  run("CONV-KVT '*.KVT'", &out);
  // The programs' own conversion is the one the tests made in memory.
  EXPECT_EQ(read_file("RSA.IGC"), rsa.igc);

  EXPECT_EQ(run("VALI-KVT '*.IGC'", &out), 'A');
  EXPECT_NE(out.find("Verifying file CRC.IGC: type: CRC, integrity OK.\r\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Verifying file RING.IGC: len: 320bits, type: RSA, integrity OK.\r\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Verifying file RSA.IGC: len: 144bits, type: RSA, integrity OK.\r\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(run("VALI-KVT '*.KVT'", &out), 'B');

  std::string igc = rsa.igc;
  igc[nth_line(igc, "B", 20) + 6] ^= 1;
  write_file("RSA.IGC", igc);
  EXPECT_EQ(run("VALI-KVT RSA.IGC", &out), 'C');
  EXPECT_NE(out.find("Verifying file RSA.IGC: len: 144bits, type: RSA, integrity BAD!\r\n"),
            std::string::npos)
      << out;
}

TEST_F(VerifyIgc, TamperedCopiesFailWithTheirVerdict) {
  const signed_flight rsa = make_flight(options(signing_style::rsa));
  const signed_flight crc = make_flight(options(signing_style::crc));
  struct tamper_case {
    const char* name;
    edit change;
    Verdict rsa_verdict, crc_verdict;
  };
  const tamper_case cases[] = {
      {"unchanged", [](std::string s) { return s; }, rsa_ok, crc_ok},
      {"one B-line time digit",
       [](std::string s) {
         s[nth_line(s, "B", 40) + 6] ^= 1;
         return s;
       },
       rsa_digest, crc_bad},
      {"one B-line altitude digit",
       [](std::string s) {
         s[nth_line(s, "B", 41) + 30] ^= 1;
         return s;
       },
       rsa_digest, crc_bad},
      {"blank at the end of a B line",
       [](std::string s) { return s.insert(line_end(s, nth_line(s, "B", 3)), " "); }, rsa_igc_bad,
       crc_igc_bad},
      {"LF-only line ends", [](std::string s) { return replace_all(s, "\r\n", "\n"); }, rsa_ok,
       crc_ok},
      {"CR-only line ends", [](std::string s) { return replace_all(s, "\r\n", "\r"); }, rsa_ok,
       crc_ok},
      // One line-end style per file: a reader that splits at LF alone would join lines.
      {"mixed line ends",
       [](std::string s) {
         s.replace(line_end(s, nth_line(s, "B", 3)), 2, "\n");
         return s.replace(line_end(s, nth_line(s, "C", 1)), 2, "\r");
       },
       rsa_igc_bad, crc_igc_bad},
      {"validity X",
       [](std::string s) {
         s[nth_line(s, "B", 5) + 24] = 'X';
         return s;
       },
       rsa_igc_bad, crc_igc_bad},
      {"validity V",
       [](std::string s) {
         s[nth_line(s, "B", 5) + 24] = 'V';
         return s;
       },
       rsa_digest, crc_bad},
      {"dropped B line",
       [](std::string s) {
         size_t b = nth_line(s, "B", 9);
         return s.erase(b, line_end(s, b) + 2 - b);
       },
       rsa_digest, crc_bad},
      {"repeated B line",
       [](std::string s) {
         size_t b = nth_line(s, "B", 9);
         return s.insert(b, s.substr(b, line_end(s, b) + 2 - b));
       },
       rsa_digest, crc_bad},
      {"pilot name letter",
       [](std::string s) {
         s[nth_line(s, "HFPLT") + 12] ^= 0x20;
         return s;
       },
       rsa_digest, crc_bad},
      {"task point name letter",
       [](std::string s) {
         s[nth_line(s, "C", 2) + 18] ^= 0x20;
         return s;
       },
       rsa_digest, crc_bad},
      {"K line value digit",
       [](std::string s) {
         s[nth_line(s, "K", 1) + 9] ^= 1;
         return s;
       },
       rsa_digest, crc_bad},
      {"date digit",
       [](std::string s) {
         s[nth_line(s, "HFDTE") + 6] ^= 1;
         return s;
       },
       rsa_digest, crc_bad},
      {"K line before the J line is not digested, and is no converted line",
       [](std::string s) { return s.insert(nth_line(s, "J"), "K100000XYZ\r\n"); }, rsa_igc_bad,
       crc_igc_bad},
      {"empty lines of mixed line ends and an end-of-file character after the G record",
       [](std::string s) { return s + "\r\n\n\r\x1A"; }, rsa_igc_bad, crc_igc_bad},
      {"empty lines and an end-of-file character after the G record",
       [](std::string s) { return s + "\r\n\r\n\x1A"; }, rsa_ok, crc_ok},
      {"G record split over three lines",
       [](std::string s) {
         std::string joined = join_g_lines(s);
         size_t g = nth_line(joined, "G");
         return joined.insert(g + 12, "\r\nG").insert(g + 5, "\r\nG");
       },
       rsa_ok, crc_ok},
      {"G0 with line errors",
       [](std::string s) { return with_g(replace_all(s, "\r\n", "\n"), "G0123456\r\n"); },
       unknown_signature, unknown_signature},
      {"no G record", [](std::string s) { return s.substr(0, nth_line(s, "G")); }, no_signature,
       no_signature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verify_text(c.change(rsa.igc)).verdict, c.rsa_verdict) << "rsa";
    EXPECT_EQ(verify_text(c.change(crc.igc)).verdict, c.crc_verdict) << "crc";
  }
}

// Inputs no converter writes: each would otherwise verify, and each must fail.
TEST_F(VerifyIgc, HostileLinesNeverVerify) {
  const signed_flight rsa = make_flight(options(signing_style::rsa));
  const signed_flight crc = make_flight(options(signing_style::crc));
  auto after_date = [](std::string s, const std::string& line) {
    return s.insert(nth_line(s, "HFDTE"), line);
  };
  struct hostile_case {
    const char* name;
    edit change;
    std::optional<Verdict> rsa_verdict, crc_verdict;  // none: anything but a good verdict
  };
  const hostile_case cases[] = {
      {"line longer than 255 characters",
       [&](std::string s) { return after_date(s, "D" + std::string(300, 'x') + "\r\n"); },
       rsa_igc_bad, crc_igc_bad},
      {"zero byte in a header value",
       [](std::string s) {
         return s.insert(line_end(s, nth_line(s, "HFPLT")), std::string("\0X", 2));
       },
       rsa_igc_bad, crc_igc_bad},
      {"thirteen task points",
       [](std::string s) {
         size_t c = nth_line(s, "C", 1);
         std::string points;
         for (int i = 0; i < 7; ++i) points += s.substr(c, line_end(s, c) + 2 - c);
         return s.insert(c, points);
       },
       rsa_igc_bad, crc_igc_bad},
      {"I line with 17 extensions",
       [](std::string s) {
         size_t i = nth_line(s, "I");
         std::string line = "I17";
         for (int k = 0; k < 17; ++k) line += "3636FXA";
         return s.replace(i, line_end(s, i) - i, line);
       },
       rsa_igc_bad, crc_igc_bad},
      {"extension columns beyond the line end",
       [](std::string s) {
         size_t i = nth_line(s, "I");
         return s.replace(i, line_end(s, i) - i, "I023638FXA3990ENL");
       },
       rsa_igc_bad, crc_igc_bad},
      {"extension column zero",
       [](std::string s) {
         size_t i = nth_line(s, "I");
         return s.replace(i, line_end(s, i) - i, "I020038FXA3941ENL");
       },
       rsa_igc_bad, crc_igc_bad},
      {"L EMPTY beyond any recorder memory",
       [&](std::string s) { return after_date(s, "LKVTEMPTY2000000000\r\n"); }, rsa_igc_bad,
       crc_igc_bad},
      {"key-ring record with one byte", [](std::string s) { return with_g(s, "G1AB\r\n"); },
       rsa_failed, rsa_failed},
      {"key-ring record with the key id only",
       [](std::string s) { return with_g(s, "G10000\r\n"); }, rsa_failed, rsa_failed},
      {"signature longer than the work buffer",
       [](std::string s) {
         std::string g = "G2";
         for (int k = 0; k < 12; ++k) g += std::string(64, 'A') + "\r\nG";
         return with_g(s, g + "AA\r\n");
       },
       rsa_failed, rsa_failed},
      {"no line ends", [](std::string s) { return replace_all(s, "\r\n", ""); }, {}, {}},
      {"binary garbage in the body",
       [](std::string s) {
         std::string junk;
         for (int k = 0; k < 4000; ++k) junk += static_cast<char>((k * 7919 + 13) & 0xFF);
         return s.insert(nth_line(s, "B", 100), junk);
       },
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int side = 0; side < 2; ++side) {
      const std::optional<Verdict> want = side == 0 ? c.rsa_verdict : c.crc_verdict;
      const Verdict got = verify_text(c.change(side == 0 ? rsa.igc : crc.igc)).verdict;
      if (want) {
        EXPECT_EQ(got, *want) << (side == 0 ? "rsa" : "crc");
      }
      EXPECT_NE(got, crc_ok);
      EXPECT_NE(got, rsa_ok);
    }
  }
}

// A small file cannot make a huge dump: what a file has digested stays within 4 bytes for each
// byte read and 1 MiB, and a file past that budget fails. Each C line digests a 230-byte task
// record, each L EMPTY line its count of zero bytes.
TEST_F(VerifyIgc, DigestStaysWithinItsBudget) {
  const signed_flight f = make_flight(options(signing_style::rsa, 61, 120));
  const size_t b = nth_line(f.igc, "B");
  // The lines below end in CR alone: so does the whole file.
  const auto cr = [&](const std::string& lines) {
    return replace_all(std::string(f.igc).insert(b, lines), "\r\n", "\r");
  };
  std::string c_lines, empty_lines;
  for (int i = 0; i < 300000; ++i) c_lines += "C\r\r";  // 0.9 MB
  for (int i = 0; i < 3000; ++i) empty_lines += "LKVTEMPTY900000\r";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"C lines and empty lines", cr(c_lines)},
      {"L EMPTY lines", cr(empty_lines)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const igc_result r = verify_text(c.text);
    EXPECT_EQ(r.verdict, rsa_igc_bad);
    EXPECT_LE(r.dump.size(), 4 * c.text.size() + (1u << 20));
    // Digested up to a bound, and no further (the C lines of 0.9 MB would digest 69 MB, the
    // L EMPTY lines 2.7 GB).
    EXPECT_GT(r.dump.size(), size_t{512} << 10);
  }
}

// ---- Forgeries ---------------------------------------------------------------------------

// The fields of a B line that a forger moves, in the line's own units.
struct b_fields {
  int32_t time, lat, lon;  // s; 1/60000 degree
};

b_fields read_b(const std::string& line) {
  auto num = [&](size_t at, size_t n) { return std::stoi(line.substr(at, n)); };
  b_fields f;
  f.time = num(1, 2) * 3600 + num(3, 2) * 60 + num(5, 2);
  f.lat = (num(7, 2) * 60000 + num(9, 5)) * (line[14] == 'S' ? -1 : 1);
  f.lon = (num(15, 3) * 60000 + num(18, 5)) * (line[23] == 'W' ? -1 : 1);
  return f;
}

// Time and position as the converter writes them (positive values only).
std::string igc_fields(const b_fields& f) {
  char s[40];
  std::snprintf(s, sizeof s, "%02d%02d%02d%02d%05dN%03d%05dE", f.time / 3600, f.time % 3600 / 60,
                f.time % 60, f.lat / 60000, f.lat % 60000, f.lon / 60000, f.lon % 60000);
  return s;
}

// Applies change to every B line (its text without the line end).
std::string each_b(std::string s, const std::function<std::string(const std::string&)>& change) {
  for (size_t b = nth_line(s, "B"); b != std::string::npos;) {
    const size_t e = line_end(s, b);
    const std::string out = change(s.substr(b, e - b));
    s.replace(b, e - b, out);
    const size_t next = s.find("\nB", b + out.size());
    b = next == std::string::npos ? next : next + 1;
  }
  return s;
}

// A time moved by dt, a position moved by dlat/dlon, on a B line or an L ORIGIN line.
std::string moved(const std::string& line, size_t at, int32_t dt, int32_t dlat, int32_t dlon) {
  b_fields f = read_b(line.substr(at - 1));
  f.time += dt;
  f.lat += dlat;
  f.lon += dlon;
  return line.substr(0, at) + igc_fields(f) + line.substr(at + 23);
}

// The forgeries that once verified, each on every signing style: none may.
TEST_F(VerifyIgc, ForgeriesNeverVerify) {
  const signed_flight flights[] = {make_flight(options(signing_style::rsa, 31)),
                                   make_flight(options(signing_style::rsa, 32), 0x2042),
                                   make_flight(options(signing_style::crc, 33))};
  const int32_t k390km = 210000;  // 3.5 degrees of latitude
  const std::string extra_fix = "B1001404701759N01410000EA0056300586020032";
  struct forgery {
    const char* name;
    edit change;
  };
  const forgery cases[] = {
      {"a foreign-code origin before each fix keeps each fix's difference",
       [&](std::string s) {
         const std::string origin = s.substr(nth_line(s, "LKVTORIGIN"), 33);
         return each_b(s, [&](const std::string& b) {
           return moved("LXXX" + origin.substr(4), 10, 0, k390km, 0) + "\r\n" +
                  moved(b, 1, 0, k390km, 0);
         });
       }},
      {"one foreign-code origin moves the whole track",
       [&](std::string s) {
         const size_t o = nth_line(s, "LKVTORIGIN");
         const std::string origin = s.substr(o, 33);
         s = each_b(s, [&](const std::string& b) { return moved(b, 1, 3600, k390km, -k390km); });
         return s.insert(o + 35,
                         moved("LXXX" + origin.substr(4), 10, 3600, k390km, -k390km) + "\r\n");
       }},
      {"latitude +65,536",
       [](std::string s) {
         const size_t b = nth_line(s, "B", 10);
         return s.replace(b, 41, moved(s.substr(b, 41), 1, 0, 65536, 0));
       }},
      {"longitude +65,536",
       [](std::string s) {
         const size_t b = nth_line(s, "B", 10);
         return s.replace(b, 41, moved(s.substr(b, 41), 1, 0, 0, 65536));
       }},
      {"time +65,536 s",
       [](std::string s) {
         const size_t b = nth_line(s, "B", 10);
         return s.replace(b, 41, moved(s.substr(b, 41), 1, 65536, 0, 0));
       }},
      {"pressure altitude +65,536",
       [](std::string s) {
         const size_t b = nth_line(s, "B", 10) + 25;
         return s.replace(b, 5, std::to_string(std::stoi(s.substr(b, 5)) + 65536));
       }},
      {"GNSS altitude +65,536",
       [](std::string s) {
         const size_t b = nth_line(s, "B", 10) + 30;
         return s.replace(b, 5, std::to_string(std::stoi(s.substr(b, 5)) + 65536));
       }},
      {"fix before the origin",
       [](std::string s) {
         const size_t b = nth_line(s, "B", 0);
         return s.replace(b, 41, moved(s.substr(b, 41), 1, -1, 0, 0));
       }},
      {"B line after the G record", [&](std::string s) { return s + extra_fix + "\r\n"; }},
      {"B line after the G record without a line end",
       [&](std::string s) { return s + extra_fix; }},
      {"text after the G record and the end-of-file character",
       [](std::string s) { return s + "\x1A" + "X"; }},
      {"a fix behind a lone CR in a B line",
       [&](std::string s) {
         return s.insert(line_end(s, nth_line(s, "B", 20)), "\r" + extra_fix);
       }},
      {"text between CR and LF of a K line",
       [](std::string s) { return s.insert(line_end(s, nth_line(s, "K", 1)) + 1, "X"); }},
      {"text between CR and LF of a task line",
       [](std::string s) { return s.insert(line_end(s, nth_line(s, "C", 2)) + 1, "X"); }},
      {"text between CR and LF of an I line",
       [](std::string s) { return s.insert(line_end(s, nth_line(s, "I")) + 1, "X"); }},
      {"text between CR and LF of a J line",
       [](std::string s) { return s.insert(line_end(s, nth_line(s, "J")) + 1, "X"); }},
      {"a blank for a leading zero of the latitude minutes",
       [](std::string s) {
         const size_t b = nth_line(s, "B", 10);
         s.replace(b + 7, 7, std::string("46 ") + s.substr(b + 10, 4));
         return s;
       }},
      {"an empty G line", [](std::string s) { return s + "G\r\n"; }},
      {"a line that is no record",
       [](std::string s) { return s.insert(nth_line(s, "B", 5), "Mx\r\n"); }},
      {"a lower-case line behind a lone CR",
       [](std::string s) { return s.insert(line_end(s, nth_line(s, "B", 5)), "\rb"); }},
      {"an end-of-file character inside the file",
       [](std::string s) { return s.insert(line_end(s, nth_line(s, "LKVT")), "\x1A"); }},
      {"flight number 256 higher",
       [](std::string s) { return replace_all(s, "FLIGHT:1\r\n", "FLIGHT:257\r\n"); }},
      {"an L ORIGIN line of the own code moved by 65,536 with every fix",
       [](std::string s) {
         const size_t o = nth_line(s, "LKVTORIGIN");
         s.replace(o, 33, moved(s.substr(o, 33), 10, 0, 65536, 0));
         return each_b(s, [](const std::string& b) { return moved(b, 1, 0, 65536, 0); });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const signed_flight& f : flights) {
      const std::string forged = c.change(f.igc);
      ASSERT_NE(forged, f.igc);
      const Verdict got = verify_text(forged).verdict;
      EXPECT_NE(got, crc_ok);
      EXPECT_NE(got, rsa_ok);
    }
  }
}

// The records the verifier re-encodes from each line of an IGC text, by line number (from 1).
std::map<uint64_t, std::string> records_by_line(const std::string& igc) {
  std::map<uint64_t, std::string> out;
  igc_options options;
  options.sink = [](void* context, igc_record_kind kind, const uint8_t* record, size_t n,
                    uint64_t line) {
    auto& lines = *static_cast<std::map<uint64_t, std::string>*>(context);
    if (kind == igc_record_kind::restart) return lines.clear();
    lines[line].append(reinterpret_cast<const char*>(record), n);
  };
  options.sink_context = &out;
  verify_text(igc, false, options);
  return out;
}

// The own-code L UNKNOWN line that carries the given record bytes.
std::string unknown_line(const std::string& record) {
  std::string line = "LKVTUNKNOWN";
  for (const char c : record) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
    line += hex;
  }
  return line;
}

// Applies change to every line whose number (from 1) passes `which`; change gets the line
// without its line end and returns what stands there instead (line ends included).
std::string each_line(const std::string& s,
                      const std::function<bool(uint64_t, const std::string&)>& which,
                      const std::function<std::string(uint64_t, const std::string&)>& change) {
  std::string out;
  uint64_t number = 0;
  for (size_t at = 0; at < s.size();) {
    const size_t end = s.find("\r\n", at);
    const std::string line = s.substr(at, end - at);
    at = end + 2;
    ++number;
    out += which(number, line) ? change(number, line) : line + "\r\n";
  }
  return out;
}

// Forgeries with the published tools only: lines that feed the digest hidden in own-code
// L UNKNOWN lines that carry the same record bytes, zero bytes from L EMPTY lines, and lone
// CRs that make a reader that splits at LF see two lines as one. None verifies, with the
// built-in key and with a ring key, and the verdict names the rule the file broke.
TEST_F(VerifyIgc, RecordsHiddenFromReadersNeverVerify) {
  for (const int16_t key : {int16_t{-1}, int16_t{0x1042}}) {
    SCOPED_TRACE(key);
    const signed_flight f = make_flight(options(signing_style::rsa, 51, 1200), key);
    ASSERT_EQ(verify_text(f.igc).verdict, rsa_ok);
    const std::map<uint64_t, std::string> records = records_by_line(f.igc);
    const auto hidden = [&](uint64_t n, const std::string&) {
      return unknown_line(records.at(n)) + "\r\n";
    };
    const auto starts = [](const char* prefix) {
      return [prefix](uint64_t, const std::string& l) { return l.rfind(prefix, 0) == 0; };
    };
    int b_lines = 0;
    const struct {
      const char* name;
      std::string forged;
      fault rule;
    } cases[] = {
        {"every other fix hidden",
         each_line(
             f.igc,
             [&](uint64_t, const std::string& l) { return l[0] == 'B' && ++b_lines % 2 == 0; },
             hidden),
         fault::unknown_line},
        // The fixes then carry extension columns that no I line declares.
        {"the I line hidden", each_line(f.igc, starts("I"), hidden), fault::not_converter_text},
        {"the pilot hidden", each_line(f.igc, starts("HFPLT"), hidden), fault::unknown_line},
        {"the task hidden",
         each_line(f.igc, starts("C"),
                   [&](uint64_t n, const std::string& l) {
                     return records.count(n) ? hidden(n, l) : std::string();
                   }),
         fault::line_too_long},  // 230 bytes are 460 hexadecimal digits
        {"the events hidden", each_line(f.igc, starts("E"), hidden), fault::unknown_line},
        // The fixes are then no longer within 16 bits of an origin they could be written for.
        {"the origin hidden", each_line(f.igc, starts("LKVTORIGIN"), hidden),
         fault::not_converter_text},
        {"the version lines replaced by another firmware",
         each_line(f.igc, starts("HFRHW"),
                   [](uint64_t, const std::string&) {
                     return "HFRHWHARDWAREVERSION:1.1\r\n" + unknown_line("\x7F\x0B\x63") + "\r\n";
                   }),
         fault::unknown_line},
        {"zero bytes that give an extra fix of validity X",
         each_line(f.igc, starts("LKVTSAMPLE"),
                   [](uint64_t, const std::string& l) { return l + "\r\nLKVTEMPTY11\r\n"; }),
         fault::empty_line},
        {"lone CRs between the fixes from the 100th to the 400th",
         each_line(
             f.igc, [](uint64_t, const std::string& l) { return l[0] == 'B'; },
             [&, n = 0](uint64_t, const std::string& l) mutable {
               ++n;
               return l + (n >= 100 && n < 400 ? "\r" : "\r\n");
             }),
         fault::mixed_line_ends},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_NE(c.forged, f.igc);
      FILE* file = std::tmpfile();
      std::fwrite(c.forged.data(), 1, c.forged.size(), file);
      std::rewind(file);
      flight_info info{};
      verdict_reason why;
      const Verdict got = decode_verify_igc(file, &info, nullptr, &why);
      std::fclose(file);
      EXPECT_EQ(got, rsa_igc_bad);
      EXPECT_EQ(why.rule, c.rule);
      EXPECT_GT(why.at, 0u);
    }
  }
}

// A five-character fix extension column can hold a value 65,536 above the one the record
// carries: the same record bytes, another text, so never a good verdict.
TEST_F(VerifyIgc, FixExtensionValueBeyondSixteenBitsNeverVerifies) {
  for (const signing_style style : {signing_style::rsa, signing_style::crc}) {
    sample_options o = options(style, 41);
    o.fix_mask = 0x0005;  // FXA in columns 36-38, RPM in 39-43
    const signed_flight f = make_flight(o);
    ASSERT_NE(f.igc.find("I023638FXA3943RPM\r\n"), std::string::npos);
    const Verdict good = verify_text(f.igc).verdict;
    ASSERT_TRUE(good == crc_ok || good == rsa_ok);
    std::string forged = f.igc;
    const size_t rpm = nth_line(forged, "B", 10) + 38;
    const int value = std::stoi(forged.substr(rpm, 5));
    ASSERT_LT(value, 100000 - 65536);
    forged.replace(rpm, 5, std::to_string(value + 65536));  // five digits, as it is below 34,464
    const Verdict got = verify_text(forged).verdict;
    EXPECT_NE(got, crc_ok);
    EXPECT_NE(got, rsa_ok);
  }
}

// ---- Records rebuilt from crafted lines -------------------------------------------------

// The three records that open every stream, as the A and HFDTE lines of `code` rebuild them.
flight_writer opening(const char* code = "KVT", uint8_t flight = 1) {
  flight_writer w;
  w.start(flight);
  w.date(15, 7, 26);
  w.identity(code, 123);
  return w;
}

// A binary file gives every unknown record of one tag the length its decrypt table has. An
// unknown record of 20 bytes fills one L UNKNOWN line, and a line after it continues it: a
// duplicated line would make one record of 40 bytes beside another of 20 with the same tag,
// which no binary file converts to.
TEST_F(VerifyIgc, UnknownRecordsOfOneTagKeepOneLength) {
  flight_writer w = opening();
  const std::vector<uint8_t> payload(19, 0x5A);
  w.origin(36000, 0, 0);
  w.unknown(0x43, payload);
  w.fix_offsets(true, 1, 0, 0, 1, 2);
  w.unknown(0x43, payload);
  w.fix_offsets(true, 2, 0, 0, 1, 2);
  std::string error;
  ASSERT_TRUE(sign::sign_stream(&w.stream(), false, -1, &error, w.decrypt_table().data()));
  const std::string igc = convert(finish_flight(w.stream(), w.decrypt_table()));
  ASSERT_EQ(verify_text(igc).verdict, crc_ok);
  const size_t first = nth_line(igc, "LKVTUNKNOWN43");
  const size_t next = igc.find('\n', first) + 1;
  std::string doubled = igc;
  doubled.insert(next, igc.substr(first, next - first));
  FILE* file = std::tmpfile();
  std::fwrite(doubled.data(), 1, doubled.size(), file);
  std::rewind(file);
  flight_info info{};
  verdict_reason why;
  EXPECT_EQ(decode_verify_igc(file, &info, nullptr, &why), crc_igc_bad);
  std::fclose(file);
  EXPECT_EQ(why.rule, fault::unknown_line);
}

// The L ORIGIN lines of a converted file with their times of day only, as the versions between
// wrote them (B, K and E lines wrapped already).
std::string origins_as_times_of_day(const std::string& igc) {
  std::string out;
  for (size_t at = 0; at < igc.size();) {
    const size_t end = igc.find("\r\n", at);
    std::string line = igc.substr(at, end - at);
    at = end + 2;
    if (line.compare(0, 10, "LKVTORIGIN") == 0) {
      const size_t hour_digits = line.size() - 10 - 4 - 17;
      const long hours = std::stol(line.substr(10, hour_digits));
      char h[4];
      std::snprintf(h, sizeof h, "%02ld", hours % 24);
      line.replace(10, hour_digits, h);
    }
    out += line + "\r\n";
  }
  return out;
}

// Recorder clocks, hand-built: origins of the recorder's own count, each with fixes every 10 s
// up to `span` seconds after it and a K record behind every 50th fix. A clock that starts
// again at 0 after midnight, one that counts on, a first origin on a later day, flights longer
// than a day, and counts of three to seven hour digits: CONV-KVT writes each origin's count,
// VALI-KVT passes the binary file (B) and the IGC file in CR LF and LF (A), and the IGC file
// re-encodes to the binary verifier's digest and registers. Where the first origin lies on the
// first day, the form that wrote the origins' times of day verifies too.
TEST_F(VerifyIgc, RecorderClocksVerifyAsBinaryAndIgc) {
  struct segment {
    uint32_t origin;
    uint32_t span;
  };
  const struct {
    const char* name;
    std::vector<segment> segments;
    const char* origin_line;  // the start of the second (or only) origin line
  } cases[] = {
      {"starts again at 0", {{86000, 390}, {0, 590}, {600, 600}}, "LKVTORIGIN000000"},
      {"counts on past midnight", {{86000, 390}, {86400, 590}, {87000, 600}}, "LKVTORIGIN240000"},
      {"first origin on the next day", {{90000, 3600}}, "LKVTORIGIN250000"},
      {"three origins 65,000 s apart",
       {{0, 64990}, {65000, 64990}, {130000, 3000}},
       "LKVTORIGIN180320"},
      {"past 99 hours", {{400000, 64990}, {465000, 600}}, "LKVTORIGIN1291000"},
      {"the top of 32 bits", {{4294900000u, 60000}}, "LKVTORIGIN11930274640"},
  };
  std::string out;
  for (const auto& c : cases) {
    for (const bool rsa : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (rsa ? ", rsa" : ", crc"));
      flight_writer w = opening();
      const uint16_t k_values[] = {250};
      w.k_mask(0x0004);
      int n = 0;
      for (const segment& g : c.segments) {
        w.origin(static_cast<int32_t>(g.origin), 46 * 60000, 14 * 60000);
        for (uint32_t dt = 0; dt <= g.span; dt += 10) {
          w.fix_offsets(true, static_cast<uint16_t>(dt), static_cast<int16_t>(n % 500), 0, 1000,
                        1010);
          if (++n % 50 == 0) w.k_data(5, k_values);
        }
      }
      sign::stream_fold binary;
      ASSERT_TRUE(sign::fold(w.stream().data(), w.stream().size(), nullptr, &binary));
      std::string error;
      ASSERT_TRUE(sign::sign_stream(&w.stream(), rsa, -1, &error)) << error;
      const bytes file = finish_flight(w.stream(), w.decrypt_table());
      write_file("CLOCK.KVT", std::string(file.begin(), file.end()));
      run("CONV-KVT CLOCK.KVT", &out);
      const std::string igc = read_file("CLOCK.IGC");
      const size_t second = c.segments.size() > 1 ? 1 : 0;
      EXPECT_EQ(nth_line(igc, c.origin_line),
                nth_line(igc, "LKVTORIGIN", static_cast<int>(second)));
      write_file("CLOCKLF.IGC", replace_all(igc, "\r\n", "\n"));
      EXPECT_EQ(run("VALI-KVT CLOCK.KVT", &out), 'B') << out;
      EXPECT_EQ(run("VALI-KVT CLOCK.IGC", &out), 'A') << out;
      EXPECT_EQ(run("VALI-KVT CLOCKLF.IGC", &out), 'A') << out;

      std::vector<const std::string*> forms = {&igc};
      const std::string earlier = origins_as_times_of_day(igc);
      if (c.segments[0].origin < 86400 && earlier != igc) forms.push_back(&earlier);
      for (const std::string* text : forms) {
        const igc_result r = verify_text(*text);
        EXPECT_EQ(r.verdict, rsa ? rsa_ok : crc_ok) << (text == &igc ? "count" : "times of day");
        EXPECT_EQ(0, std::memcmp(r.registers, binary.registers, 11));
        if (rsa) {
          EXPECT_EQ(r.dump, binary.digested);
        }
      }
    }
  }
}

TEST_F(VerifyIgc, LinesRebuildTheirRecords) {
  const std::string a = "AKVT00123FLIGHT:1\r\nHFDTE150726\r\n";
  const std::string bad_g = "GAAAAAAAAAAAAAAAAAAAAAA\r\n";
  struct crafted_case {
    const char* name;
    std::string lines;                           // the file, without its G line
    std::function<void(flight_writer&)> expect;  // records after the opening three
    // crc_bad clean, crc_igc_bad with a line error (a line the converter never writes: an
    // L EMPTY line, a K line before any J line, the version lines out of their pair, mixed
    // line ends)
    Verdict verdict;
    const char* code = "KVT";
  };
  const crafted_case cases[] = {
      {"flight number 0 is digested as flight 1, and is not the line of flight 1",
       "AKVT00123FLIGHT:0\r\nHFDTE150726\r\n", [](flight_writer&) {}, crc_igc_bad},
      {"hardware line first: the version record comes with the second and every later line",
       a + "HFRHWHARDWAREVERSION:1.1\r\nHFRFWFIRMWAREVERSION:1.3\r\nHFRFWFIRMWAREVERSION:2.5\r\n",
       [](flight_writer& w) {
         w.version(11, 13);
         w.version(11, 25);
       },
       crc_igc_bad},
      {"a version beyond any byte fails its line",
       a + "HFRFWFIRMWAREVERSION:1e300\r\nHFRHWHARDWAREVERSION:-0.1\r\n",
       [](flight_writer& w) { w.version(0xFF, 0); }, crc_igc_bad},
      {"fix 10 s after the origin",
       a + "LKVTORIGIN1200004600000N01400000E\r\nB1200104600100N01400200EA0050000600\r\n",
       [](flight_writer& w) {
         w.origin(43200, 2760000, 840000);
         w.fix_offsets(true, 10, 100, 200, 500, 600);
       },
       crc_bad},
      {"fix before any origin, validity neither A nor V, a position beyond 16 bits of it",
       a + "B0001404600000N01400000EX-001200600\r\n",
       [](flight_writer& w) {
         const uint8_t p[] = {0x00, 0x64, 0x1D, 0x40, 0xD1, 0x40, 0xFF, 0xF4, 0x02, 0x58};
         w.record(0x00, p);
       },
       crc_igc_bad},
      {"fix extensions in I-line column order",
       a + "I023638FXA3941ENL\r\nLKVTORIGIN0000004600000N01400000E\r\n"
           "B0000004600000N01400000EV0050000600012-05\r\n",
       [](flight_writer& w) {
         w.fix_mask(0x2001);
         w.origin(0, 2760000, 840000);
         w.fix_offsets(false, 0, 0, 0, 500, 600);
         const int16_t v[] = {12, -5};
         w.fix_extension(v);
       },
       crc_bad},
      {"K lines: skipped before J, offset from fix time 0 before the first B",
       a + "K0001400000\r\nJ010812RPM\r\nK00014002500\r\nLKVTORIGIN1200004600000N01400000E\r\n"
           "B1200004600000N01400000EA0050000600\r\nK12001065535\r\n",
       [](flight_writer& w) {
         w.k_mask(0x0004);
         const uint16_t v1[] = {2500};
         w.k_data(100, v1);
         w.origin(43200, 2760000, 840000);
         w.fix_offsets(true, 0, 0, 0, 500, 600);
         const uint16_t v2[] = {65535};
         w.k_data(10, v2);
       },
       crc_igc_bad},
      {"L EMPTY with 5, 0 and -1", a + "LKVTEMPTY5\r\nLKVTEMPTY0\r\nLKVTEMPTY-1\r\nLPMWEMPTY3\r\n",
       [](flight_writer& w) { w.padding(5); }, crc_igc_bad},
      {"L UNKNOWN, other L lines and foreign codes",
       a + "LKVTUNKNOWN5501020304\r\nLPMWUNKNOWN55AA\r\nLPMWHELLO\r\nLKVTHELLO\r\n",
       [](flight_writer& w) {
         const uint8_t p[] = {1, 2, 3, 4};
         w.record(0x55, p);
         w.text("LKVTHELLO");
       },
       crc_bad},
      {"KVT line in a file of another code with firmware 1.3 and the named recorder type",
       "APMW00123FLIGHT:1\r\nHFDTE150726\r\nHFRFWFIRMWAREVERSION:1.3\r\n"
       "HFFTYFRTYPE:ORBETRONICAL,TANDRIL\r\nLKVTNOTE\r\nLWUZNOTE\r\n",
       [](flight_writer& w) {
         w.text("HFFTYFRTYPE:ORBETRONICAL,TANDRIL");
         w.text("LKVTNOTE");
       },
       crc_igc_bad, "PMW"},
      {"KVT UNKNOWN and EMPTY lines in that file are not digested",
       "APMW00123FLIGHT:1\r\nHFDTE150726\r\nHFRFWFIRMWAREVERSION:1.3\r\n"
       "HFFTYFRTYPE:ORBETRONICAL,TANDRIL\r\nLKVTUNKNOWN5501\r\nLKVTEMPTY4\r\n",
       [](flight_writer& w) { w.text("HFFTYFRTYPE:ORBETRONICAL,TANDRIL"); }, crc_igc_bad, "PMW"},
      {"the same with firmware 1.2",
       "APMW00123FLIGHT:1\r\nHFDTE150726\r\nHFRFWFIRMWAREVERSION:1.2\r\n"
       "HFFTYFRTYPE:ORBETRONICAL,TANDRIL\r\nLKVTNOTE\r\n",
       [](flight_writer& w) { w.text("HFFTYFRTYPE:ORBETRONICAL,TANDRIL"); }, crc_igc_bad, "PMW"},
      {"task block: flags 3 and 2, the held line, a long name",
       a + "C150726115500160726000102\r\nC4600000N01400000ETAKEOFF\r\n"
           "C4601000S01401000WLONGNAME9\r\nDNEXT\r\n",
       [](flight_writer& w) {
         task_fields t;
         t.declaration_time = 11 * 3600 + 55 * 60;
         t.declaration_date = {15, 7, 26};
         t.flight_date = {16, 7, 26};
         t.task_number = 1;
         t.turnpoint_count = 2;
         t.points = {{true, 2760000, 840000, "TAKEOFF"}, {true, -2761000, -841000, "LONGNAME"}};
         w.task(t);
         w.stream()[w.stream().size() - 229 + 13] = 3;
         w.stream()[w.stream().size() - 229 + 14] = 2;
         w.text("DNEXT");
       },
       crc_igc_bad},
      {"text records, empty and short lines, every line end",
       a + "DABC\r\n\r\n\rFTWO  \nE120000PEVNOTE\r\nD\r\nD\n\r",
       [](flight_writer& w) {
         w.text("DABC");
         w.text("FTWO  ");
         w.text("E120000PEVNOTE");
         w.text("D");
         w.text("D");
       },
       crc_igc_bad},
      {"header lines are text records", a + "HFPLTPILOT:Ana Novak\r\nHFGPSGPS:X\r\n",
       [](flight_writer& w) {
         w.text("HFPLTPILOT:Ana Novak");
         w.text("HFGPSGPS:X");
       },
       crc_bad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    flight_writer w = opening(c.code);
    c.expect(w);
    const igc_result r = verify_text(c.lines + bad_g);
    EXPECT_EQ(r.verdict, c.verdict);
    EXPECT_EQ(r.dump, w.stream());
  }
}

TEST_F(VerifyIgc, RegistersTakeTheFieldsOfTheirLines) {
  // A changed field moves exactly its own register.
  const std::string base =
      "AKVT00123FLIGHT:1\r\nHFDTE150726\r\nHFRFWFIRMWAREVERSION:1.3\r\nHFRHWHARDWAREVERSION:1.1\r\n"
      "HFPLTPILOT:Ana\r\nHFCCLCOMPETITIONCLASS:CLUB\r\nHFGPSGPS:X\r\nI013638FXA\r\n"
      "J010812RPM\r\nC150726115500160726000102\r\nC4600000N01400000ETAKEOFF\r\n"
      "E120000PEV\r\nB1200004600000N01400000EA0050000600033\r\nK12001002500\r\nG\r\n";
  const igc_result r0 = verify_text(base);
  struct field_case {
    const char* from;
    const char* to;
    std::vector<int> moved;
  };
  const field_case cases[] = {
      {"PEV", "PEW", {0}},
      {"B1200004600000N", "B1200004600001N", {1}},
      {"0000N01400000EA", "0000N01400001EA", {2}},
      {"K12001002500", "K12001102500", {3}},
      {"EA0050000600", "EA0050000601", {4}},
      {"EA0050000600", "EA0050100600", {5}},
      {"A0050000600033", "V0050000600033", {10}},
      {"AKVT00123", "AKVT00124", {6}},
      {"VERSION:1.1", "VERSION:1.2", {6}},
      {"PILOT:Ana", "PILOT:Anb", {7}},
      {"ETAKEOFF", "ETAKEOFX", {8}},
      {"CLASS:CLUB", "CLASS:CLUX", {9}},
      {"0600033", "0600034", {9}},
      {"HFDTE150726", "HFDTE150727", {10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    std::string text = base;
    text.replace(text.find(c.from), std::strlen(c.from), c.to);
    const igc_result r = verify_text(text);
    for (int i = 0; i < 11; ++i) {
      const bool moved = std::find(c.moved.begin(), c.moved.end(), i) != c.moved.end();
      EXPECT_EQ(r.registers[i] != r0.registers[i], moved) << "register " << i;
    }
  }
}

TEST_F(VerifyIgc, ProgressGetsThePositionOfEveryLine) {
  static std::vector<uint32_t> seen;
  seen.clear();
  const std::string text =
      "AKVT00123FLIGHT:1\r\nC150726115500160726000102\r\nC4600000N01400000EX\r\n"
      "DX\r\nG\r\n";
  FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  flight_info info{};
  decode_verify_igc(f, &info, [](uint32_t pos) { seen.push_back(pos); });
  std::fclose(f);
  // The point line is read inside the task block; the line that ends it is held.
  EXPECT_EQ(seen, (std::vector<uint32_t>{0, 19, 71, 71}));
}

// B lines that are the converter's text are read in place; every other line takes the general
// reading. The two must leave the same verdict, registers, digest dump, flight data and fix on
// any file: each character of a B line replaced, removed or doubled, the three line ends, cut
// files, and I lines whose columns the direct reading does not take.
TEST_F(VerifyIgc, DirectFixLinesAgreeWithTheGeneralReading) {
  auto compare = [](const std::string& text, const std::string& what) {
    const igc_result direct = verify_text(text);
    igc_options general_reading;
    general_reading.direct_fix_lines = false;
    const igc_result general = verify_text(text, false, general_reading);
    const fix_state& direct_fix = direct.fix;
    const fix_state& fix = general.fix;
    EXPECT_EQ(direct.verdict, general.verdict) << what;
    EXPECT_EQ(0, std::memcmp(direct.registers, general.registers, 11)) << what;
    EXPECT_TRUE(direct.dump == general.dump) << what;
    EXPECT_EQ(0, std::memcmp(&direct.info, &general.info, sizeof direct.info)) << what;
    EXPECT_TRUE(direct_fix.time == fix.time && direct_fix.latitude == fix.latitude &&
                direct_fix.longitude == fix.longitude && direct_fix.validity == fix.validity &&
                direct_fix.pressure_alt == fix.pressure_alt && direct_fix.gnss_alt == fix.gnss_alt)
        << what;
    return direct.verdict;
  };
  for (const signing_style style : {signing_style::rsa, signing_style::crc}) {
    // Long enough that B lines straddle the reader's 64 KiB refills.
    sample_options o = options(style, 11, 3000);
    o.fix_mask = 0x0005;  // FXA in columns 36-38, RPM in 39-43: five digits reach 99,999
    const std::string base = make_flight(o).igc;
    ASSERT_NE(base.find("I023638FXA3943RPM\r\n"), std::string::npos);
    const bool rsa = style == signing_style::rsa;
    const Verdict good = rsa ? rsa_ok : crc_ok;
    EXPECT_EQ(compare(base, "as converted"), good);
    EXPECT_EQ(compare(replace_all(base, "\r\n", "\n"), "LF"), good);
    EXPECT_EQ(compare(replace_all(base, "\r\n", "\r"), "CR"), good);
    EXPECT_EQ(compare(replace_all(base, "\r\n", "\n\r"), "LF CR"), rsa ? rsa_igc_bad : crc_igc_bad);

    const size_t b = nth_line(base, "B", 40);
    const size_t e = line_end(base, b) + 2;  // the line with its CR LF
    for (size_t at = b; at <= e; ++at) {
      const std::string where = " at " + std::to_string(at - b);
      compare(base.substr(0, at), "cut" + where);
      if (at == e) break;
      compare(std::string(base).erase(at, 1), "removed" + where);
      compare(std::string(base).insert(at, 1, base[at]), "doubled" + where);
      for (const char c : std::string("0159-+ AVNSEWx\r\n\x1A\0", 18)) {
        std::string s = base;
        s[at] = c;
        compare(s, "set to " + std::to_string(static_cast<int>(c)) + where);
      }
    }
    // Extension values at the edge of 16 bits, and extension columns that are not contiguous.
    for (const char* rpm : {"32767", "32768", "-0001", "00000"})
      compare(each_b(base, [&](const std::string& l) { return l.substr(0, 38) + rpm; }), rpm);
    compare(replace_all(base, "I023638FXA3943RPM", "I023638FXA4044RPM"), "gap in columns");
    compare(replace_all(base, "I023638FXA3943RPM", "I023640FXA4143RPM"), "wide FXA");
    compare(replace_all(base, "I023638FXA3943RPM", "I023943RPM3638FXA"), "columns swapped");
    // An own-code L UNKNOWN line of 20 bytes, a B line, then an L UNKNOWN line that begins
    // with a known tag: on both readings the B line ends the run of unknown lines, so the last
    // line is no continuation and its tag is checked.
    std::string unknowns = base;
    const size_t fix_line = nth_line(unknowns, "B", 40);
    unknowns.insert(line_end(unknowns, fix_line) + 2, "LKVTUNKNOWNBF00\r\n");
    unknowns.insert(fix_line, "LKVTUNKNOWN55" + std::string(38, '0') + "\r\n");
    EXPECT_EQ(compare(unknowns, "unknown lines around a B line"), rsa ? rsa_igc_bad : crc_igc_bad);
  }
}

}  // namespace
