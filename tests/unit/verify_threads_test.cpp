// Checks in contexts of their own share nothing: two threads that verify files at the same time
// get the verdicts, reasons, registers, fixes and flight facts of the same checks one after the
// other. Built and run by the ThreadSanitizer build as well (label "threads").
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testkit/flight_sample.h"
#include "testkit/flight_writer.h"
#include "testkit/sign.h"
#include "unit/test_convert.h"
#include "vali/verify.h"
#include "vali/verify_igc.h"
#include "vali/verify_kvt.h"

namespace {

using bytes = std::vector<uint8_t>;

struct sample_file {
  std::string what;
  bytes data;
  uint8_t type;
};

struct outcome {
  verify_result result;
  flight_info info;
};

bytes signed_flight(signing_style style, uint32_t seed, int16_t key) {
  sample_options o;
  o.style = style;
  o.seed = seed;
  o.duration_s = 600;
  o.keep_fixes = false;
  sample_flight s = generate_sample_flight(o);
  std::string error;
  EXPECT_TRUE(sign::sign_stream(&s.stream, style == signing_style::rsa, key, &error)) << error;
  return finish_flight(s.stream, s.decrypt);
}

bytes bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// An RSA-signed IGC file, a CRC-signed binary file, and failing ones of both kinds: a binary
// file with a fix changed under its RSA signature, and an IGC file with a line the converter
// does not write under its CRC signature.
std::vector<sample_file> sample_files() {
  const bytes rsa = signed_flight(signing_style::rsa, 3, 0x1005);
  const bytes crc = signed_flight(signing_style::crc, 4, -1);
  bytes changed = signed_flight(signing_style::rsa, 5, 0x0002);
  changed[changed.size() / 2] ^= 0x01;
  std::string crc_igc = test_convert::igc_of(crc);
  const size_t b = crc_igc.find("\r\nB", crc_igc.size() / 2);
  crc_igc.insert(b + 2, "X\r\n");
  return {
      {"RSA IGC", bytes_of(test_convert::igc_of(rsa)), FILE_TYPE_IGC},
      {"CRC binary", crc, FILE_TYPE_BINARY},
      {"changed RSA binary", changed, FILE_TYPE_BINARY},
      {"CRC IGC with a foreign line", bytes_of(crc_igc), FILE_TYPE_IGC},
  };
}

// One check of the file in the context, read from a file on disk, so that binary files are
// read through mapped windows, whose bus error guard each thread keeps its own list for.
outcome check(const sample_file& file, verify_context context) {
  outcome o{};
  FILE* f = std::tmpfile();
  if (!f) return o;
  if (std::fwrite(file.data.data(), 1, file.data.size(), f) == file.data.size() &&
      std::fflush(f) == 0) {
    std::rewind(f);
    o.result = check_file(f, file.type, &o.info, context);
  }
  std::fclose(f);
  return o;
}

bool same(const outcome& a, const outcome& b) {
  const verify_result &x = a.result, &y = b.result;
  return x.verdict == y.verdict && x.why.rule == y.why.rule && x.why.at == y.why.at &&
         x.why.record == y.why.record && std::memcmp(x.registers, y.registers, 11) == 0 &&
         x.unwrapped_times == y.unwrapped_times && x.fix.time == y.fix.time &&
         x.fix.latitude == y.fix.latitude && x.fix.longitude == y.fix.longitude &&
         x.fix.validity == y.fix.validity && x.fix.pressure_alt == y.fix.pressure_alt &&
         x.fix.gnss_alt == y.fix.gnss_alt && std::memcmp(&a.info, &b.info, sizeof a.info) == 0;
}

}  // namespace

TEST(VerifyThreads, TwoThreadsGetTheResultsOfOneAfterTheOther) {
  const std::vector<sample_file> files = sample_files();
  std::vector<outcome> expected;
  {
    own_context context;
    for (const sample_file& f : files) expected.push_back(check(f, context));
  }
  // The samples cover passing and failing verdicts of both kinds, with reasons.
  EXPECT_EQ(expected[0].result.verdict, Verdict::rsa_ok);
  EXPECT_EQ(expected[1].result.verdict, Verdict::crc_ok);
  EXPECT_EQ(expected[2].result.verdict, Verdict::rsa_digest);
  EXPECT_EQ(expected[3].result.verdict, Verdict::crc_igc_bad);
  EXPECT_EQ(expected[3].result.why.rule, fault::not_a_record);

  constexpr int kRounds = 12;
  // Each thread takes the files in another order, so that different kinds of check overlap.
  std::vector<std::string> mismatches[2];
  const auto worker = [&](int id) {
    own_context context;
    for (int round = 0; round < kRounds; ++round) {
      for (size_t i = 0; i < files.size(); ++i) {
        const size_t k = id == 0 ? i : files.size() - 1 - i;
        if (!same(check(files[k], context), expected[k]))
          mismatches[id].push_back(files[k].what + " in round " + std::to_string(round));
      }
    }
  };
  std::thread first(worker, 0), second(worker, 1);
  first.join();
  second.join();
  for (const auto& list : mismatches)
    for (const std::string& m : list) ADD_FAILURE() << m;
}
