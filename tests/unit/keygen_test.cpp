#include "keys/keygen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/flight_writer.h"
#include "testkit/sign.h"
#include "testkit/signing_style.h"
#include "unit/test_files.h"
#include "vali/md5.h"
#include "vali/rsa.h"

namespace fs = std::filesystem;

namespace {

using test_files::read_bytes;

}  // namespace

TEST(Keygen, CommittedTestSetIsReproducedFromItsSeed) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("keygen_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string error;
  // Seed 1995 has to give the stored files byte for byte, so a change in how the generator uses
  // its random numbers fails here even if the new keys would work.
  ASSERT_TRUE(keys::generate_key_set(dir.string(), 1995, &error)) << error;
  for (const char* name :
       {"pubring0.bin", "pubring1.bin", "pubring2.bin", "builtin.bin", "private-keys.txt"}) {
    EXPECT_EQ(read_bytes(dir / name), read_bytes(fs::path(KVT_SOURCE_DIR) / "keys/test" / name))
        << name;
  }
  fs::remove_all(dir);
}

TEST(Keygen, EveryTestKeySignsAndVerifies) {
  // Each private key of the set against the embedded public key of the same id.
  std::ifstream in(std::string(KVT_SOURCE_DIR) + "/keys/test/private-keys.txt");
  std::string line;
  int count = 0;
  // The global digest run can write its input to a file "dbg" in the current directory; with the
  // dump off, this loop leaves no such file.
  md5_set_dump(false);
  const uint8_t data[] = {'k', 'e', 'y'};
  uint8_t digest[16];
  md5_bytes(data, sizeof data, digest);
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string id;
    unsigned bits = 0;
    ls >> id >> bits;
    // Ids are read as hexadecimal, so "10" means key 16; the word "builtin" stands for key -1,
    // which takes the other verification branch below.
    const int16_t key =
        id == "builtin" ? int16_t(-1) : static_cast<int16_t>(std::stoi(id, nullptr, 16));
    std::vector<uint8_t> record;
    std::string error;
    ASSERT_TRUE(sign::rsa_record(digest, key, &record, &error)) << id << ": " << error;
    // A fresh run for each key: verify_signature gets no digest as an argument, so bytes left from
    // the previous key would spoil the result.
    MD5Init();
    MD5Update(data, sizeof data);
    // The area starts after three bytes of the record. For numbered keys it starts two bytes later
    // still and the length shrinks to match: a record[1] of 66 would pass 64 bytes from offset 5.
    const uint8_t* area = record.data() + 3;
    const Verdict v = key < 0
                          ? verify_signature(area, record[1], key)
                          : verify_signature(area + 2, static_cast<int16_t>(record[1] - 2), key);
    ASSERT_EQ(v, Verdict::rsa_ok) << id;
    ASSERT_EQ(publicKey.bits, bits) << id;
    ++count;
  }
  // 1000 keys in all. Without this count a key list that cannot be opened would pass, because the
  // loop would run zero times.
  EXPECT_EQ(count, 3 * 333 + 1);
}

// kvt-keys sign refuses a flight whose records are not in the style the chosen signature
// needs, naming the record and the fix; a flight in style passes. Each row adds records to
// a minimal flight (start, date, identity, a fix) before its end record.
TEST(SignStyle, RecordsOutOfStyleAreNamedWithTheirFix) {
  // Bit flags, so kBoth is kRsa | kCrc and one mask test answers for either method.
  enum { kRsa = 1, kCrc = 2, kBoth = 3 };
  header_fields h;
  h.pilot = "ANN";
  task_fields good_task, bad_task;
  // The two tasks differ in the first flag alone, 3 against 1, so that flag is what the "task
  // flags" row gets refused for.
  for (uint8_t flag : std::initializer_list<uint8_t>{3, 1, 2})
    good_task.points.push_back({flag, 0, 0, "P"});
  for (uint8_t flag : std::initializer_list<uint8_t>{1, 1, 2})
    bad_task.points.push_back({flag, 0, 0, "P"});
  const uint8_t five[5] = {1, 2, 3, 4, 5};
  const int16_t ext[1] = {5};
  const uint16_t kval[1] = {7};
  struct row {
    const char* what;
    int methods;       // the methods that refuse it (0: none)
    const char* said;  // part of the refusal
    // A plain function pointer, which a lambda converts to only if it captures nothing; hence the
    // shared test data comes in as arguments.
    void (*add)(flight_writer&, const header_fields&, const task_fields&, const task_fields&,
                const uint8_t*, const int16_t*, const uint16_t*);
    uint8_t flight = 1;
  };
  const row rows[] = {
      {"in style for both", 0, "",
       [](auto& w, auto&, auto& t, auto&, auto, auto, auto) {
         w.text("HFFTYFRTYPE:KVT-1");
         w.text("LKVTNOTE");
         w.task(t);
       }},
      {"header record", kRsa, "header lines as text records",
       [](auto& w, auto& hf, auto&, auto&, auto, auto, auto) { w.header(hf); }},
      {"event record", kRsa, "write each event as a text record",
       [](auto& w, auto&, auto&, auto&, auto, auto, auto) { w.event("PEV"); }},
      {"class text record", kRsa, "write the class as a text record",
       [](auto& w, auto&, auto&, auto&, auto, auto, auto) { w.class_text("CLUB"); }},
      {"unknown record", kRsa, "unknown record",
       [](auto& w, auto&, auto&, auto&, auto b, auto, auto) {
         w.unknown(0x55, {b, 5});
       }},
      {"padding", kRsa, "padding",
       [](auto& w, auto&, auto&, auto&, auto, auto, auto) { w.padding(2); }},
      {"header line as text", kCrc, "write the header block as a header record",
       [](auto& w, auto&, auto&, auto&, auto, auto, auto) { w.text("HFPLTPILOT:ANN"); }},
      {"event line as text", kCrc, "write it as an event record",
       [](auto& w, auto&, auto&, auto&, auto, auto, auto) { w.text("E101010PEV"); }},
      {"flight number 0", kBoth, "number the flights from 1",
       [](auto&, auto&, auto&, auto&, auto, auto, auto) {}, 0},
      {"mask bit 15", kBoth, "mask bit 15",
       [](auto& w, auto&, auto&, auto&, auto, auto e, auto) {
         // One mask bit and one extension value, so the counts agree and the bit's position is the
         // only thing to refuse.
         w.fix_mask(0x8000);
         w.fix_extension({e, 1});
       }},
      {"empty mask", kBoth, "mask without extensions",
       [](auto& w, auto&, auto&, auto&, auto, auto, auto) { w.k_mask(0); }},
      {"K offset 200", kBoth, "keep offsets below 128",
       [](auto& w, auto&, auto&, auto&, auto, auto, auto k) {
         w.k_mask(0x0004);
         w.k_data(200, {k, 1});
       }},
      {"task flags", kBoth, "flag the first point 3",
       [](auto& w, auto&, auto&, auto& t, auto, auto, auto) { w.task(t); }},
  };
  for (const row& r : rows) {
    flight_writer w;
    w.start(r.flight);
    w.date(15, 7, 2026);
    w.identity("KVT", 123);
    r.add(w, h, good_task, bad_task, five, ext, kval);
    w.fix(true, 36000, 2820000, 480000, 500, 500);
    w.end();
    // Both methods are asked for every row, which also proves that a fault of one style passes in
    // the other. For "padding", methods is 1: 1 & kRsa expects a refusal, 1 & kCrc expects an
    // empty answer.
    for (const bool rsa : {true, false}) {
      const bool refused = (r.methods & (rsa ? kRsa : kCrc)) != 0;
      const std::string fault = sign::style_fault(w.file(), rsa);
      EXPECT_EQ(!fault.empty(), refused) << r.what << (rsa ? " (RSA): " : " (CRC): ") << fault;
      if (refused) {
        EXPECT_NE(fault.find(r.said), std::string::npos) << r.what << ": " << fault;
      }
    }
  }
}
