#include "keys/keygen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "vali/md5.h"
#include "vali/rsa.h"
#include "vali/sign.h"
#include "unit/test_files.h"

namespace fs = std::filesystem;

namespace {

using test_files::read_bytes;

}  // namespace

TEST(Keygen, CommittedTestSetIsReproducedFromItsSeed) {
  const fs::path dir = fs::temp_directory_path() / ("keygen_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string error;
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
  md5_set_dump(false);
  const uint8_t data[] = {'k', 'e', 'y'};
  uint8_t digest[16];
  md5_bytes(data, sizeof data, digest);
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string id;
    unsigned bits = 0;
    ls >> id >> bits;
    const int16_t key =
        id == "builtin" ? int16_t(-1) : static_cast<int16_t>(std::stoi(id, nullptr, 16));
    std::vector<uint8_t> record;
    std::string error;
    ASSERT_TRUE(sign::rsa_record(digest, key, &record, &error)) << id << ": " << error;
    MD5Init();
    MD5Update(data, sizeof data);
    const uint8_t* area = record.data() + 3;
    const uint16_t v = key < 0
                           ? verify_signature(area, record[1], key)
                           : verify_signature(area + 2, static_cast<int16_t>(record[1] - 2), key);
    ASSERT_EQ(v, 7) << id;
    ASSERT_EQ(publicKey.bits, bits) << id;
    ++count;
  }
  EXPECT_EQ(count, 3 * 333 + 1);
}
