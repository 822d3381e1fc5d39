#include "vali/md5.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string hex(const uint8_t* d) {
  char s[33];
  for (int i = 0; i < 16; ++i) std::snprintf(s + 2 * i, 3, "%02x", d[i]);
  return s;
}

// The digest md5sum computes over the bytes, through a temporary file.
std::string md5sum_of(const std::vector<uint8_t>& bytes) {
  const fs::path p = fs::temp_directory_path() / ("md5_test_" + std::to_string(getpid()));
  {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  FILE* pipe = popen(("md5sum '" + p.string() + "'").c_str(), "r");
  char line[128] = {};
  const bool ok = pipe && std::fgets(line, sizeof line, pipe);
  if (pipe) pclose(pipe);
  fs::remove(p);
  return ok ? std::string(line, 32) : "md5sum failed";
}

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Runs the test body in a fresh current directory, because the digest run writes "dbg".
class Md5Dir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("md5_dir_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    fs::current_path(dir_);
    md5_set_dump(true);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }
  static std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path old_, dir_;
};

}  // namespace

TEST(Md5, Rfc1321SuiteAndMd5sumAgree) {
  const struct {
    const char* text;
    const char* digest;
  } suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : suite) {
    uint8_t d[16];
    const auto b = bytes_of(c.text);
    md5_bytes(b.data(), b.size(), d);
    EXPECT_EQ(hex(d), c.digest) << '"' << c.text << '"';
    EXPECT_EQ(md5sum_of(b), c.digest);
  }
}

TEST(Md5, PaddingBoundariesAndChunkingMatchMd5sum) {
  // Lengths around the 56-byte padding limit and block edges, fed in uneven pieces.
  std::mt19937 rng(7);
  for (size_t len : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 70000u}) {
    std::vector<uint8_t> data(len);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    MD5_CTX c;
    md5_init(&c);
    for (size_t pos = 0; pos < len;) {
      const size_t piece = std::min<size_t>(len - pos, 1 + rng() % 97);
      md5_update(&c, data.data() + pos, piece);
      pos += piece;
    }
    uint8_t d[16];
    md5_final(&c, d);
    EXPECT_EQ(hex(d), md5sum_of(data)) << "length " << len;
  }
}

TEST_F(Md5Dir, DigestRunDumpsExactlyTheDigestedBytes) {
  const auto a = bytes_of("STReRAZ header");
  const auto b = bytes_of(std::string(300, 'x'));
  MD5Init();
  MD5Update(a.data(), static_cast<uint16_t>(a.size()));
  MD5Update(b.data(), 0);
  MD5Update(b.data(), static_cast<uint16_t>(b.size()));
  MD5Final();
  std::vector<uint8_t> all = a;
  all.insert(all.end(), b.begin(), b.end());
  EXPECT_EQ(read_file("dbg"), all);
  EXPECT_EQ(hex(MD5digest), md5sum_of(all));
  const MD5_CTX zero{};
  EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0) << "context cleared after the run";
}

TEST_F(Md5Dir, AbandonedRunIsClosedAndNextRunStartsFreshDump) {
  const auto a = bytes_of("first file");
  const auto b = bytes_of("second");
  MD5Init();
  MD5Update(a.data(), static_cast<uint16_t>(a.size()));
  MD5Init();  // the first run is abandoned (no key, no signature)
  MD5Update(b.data(), static_cast<uint16_t>(b.size()));
  MD5Final();
  EXPECT_EQ(read_file("dbg"), b);
  EXPECT_EQ(hex(MD5digest), md5sum_of(b));
}

// Runs of their own: one without a dump writes no file, whatever the program's dump does;
// two runs given one dump file take it in turn, a run that starts completing the dump of the
// one before, and each keeps its own digest.
TEST_F(Md5Dir, RunsOfTheirOwnKeepTheirDigestsAndTakeTheDumpInTurn) {
  const auto a = bytes_of("first file");
  const auto b = bytes_of("second");
  {
    digest_run alone;
    alone.start();
    alone.update(a.data(), static_cast<uint16_t>(a.size()));
    alone.finish();
    EXPECT_EQ(hex(alone.digest()), md5sum_of(a));
    EXPECT_FALSE(fs::exists("dbg"));
  }
  digest_dump dump;
  digest_run first(&dump), second(&dump);
  first.start();
  first.update(a.data(), static_cast<uint16_t>(a.size()));
  fs::create_hard_link("dbg", "first");
  second.start();  // the first run's dump is completed; the second writes "dbg" anew
  EXPECT_EQ(read_file("first"), a);
  second.update(b.data(), static_cast<uint16_t>(b.size()));
  first.finish();
  second.finish();
  EXPECT_EQ(hex(first.digest()), md5sum_of(a));
  EXPECT_EQ(hex(second.digest()), md5sum_of(b));
  EXPECT_EQ(read_file("dbg"), b);
}

TEST_F(Md5Dir, DumpNeverFollowsALinkAndAMissingDumpChangesNoDigest) {
  const auto a = bytes_of("abc");
  {
    std::ofstream victim("victim");
    victim << "keep me";
  }
  fs::create_symlink("victim", "dbg");
  MD5Init();
  MD5Update(a.data(), 3);
  MD5Final();
  EXPECT_EQ(hex(MD5digest), "900150983cd24fb0d6963f7d28e17f72");
  std::ifstream victim("victim");
  std::string content;
  std::getline(victim, content);
  EXPECT_EQ(content, "keep me");
  EXPECT_TRUE(fs::is_symlink("dbg"));

  // A hard link to another file as "dbg" is replaced, never written through.
  fs::remove("dbg");
  fs::create_hard_link("victim", "dbg");
  MD5Init();
  MD5Update(a.data(), 3);
  MD5Final();
  EXPECT_EQ(read_file("dbg"), a);
  std::ifstream again("victim");
  std::getline(again, content);
  EXPECT_EQ(content, "keep me");

  // "dbg" cannot be created (here a folder of that name stands in the way; tests may run
  // with rights that ignore a write-protected directory).
  fs::remove("dbg");
  fs::create_directory("dbg");
  MD5Init();
  MD5Update(a.data(), 3);
  MD5Final();
  EXPECT_EQ(hex(MD5digest), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_TRUE(fs::is_directory("dbg"));
}

TEST_F(Md5Dir, LongAndAbandonedRunsDumpEveryByteInOrder) {
  // A short run and one longer than the digest run holds back at once, each fed in pieces of
  // up to 65535 bytes: finished, then abandoned. The abandoned run's dump is read through a
  // second name, because the next run removes "dbg" before it creates its own.
  std::mt19937 rng(11);
  for (size_t len : {size_t{1000}, (size_t{9} << 20) + 123}) {
    std::vector<uint8_t> data(len);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    const auto feed = [&] {
      MD5Init();
      for (size_t pos = 0; pos < len;) {
        const size_t piece = std::min<size_t>(len - pos, 60000 + rng() % 5536);
        MD5Update(data.data() + pos, static_cast<uint16_t>(piece));
        pos += piece;
      }
    };
    feed();
    MD5Final();
    EXPECT_EQ(hex(MD5digest), md5sum_of(data)) << "length " << len;
    EXPECT_TRUE(read_file("dbg") == data) << "finished run, length " << len;

    feed();
    fs::create_hard_link("dbg", "abandoned");
    MD5Init();  // abandons the run
    EXPECT_TRUE(read_file("abandoned") == data) << "abandoned run, length " << len;
    MD5Final();
    EXPECT_TRUE(read_file("dbg").empty());
    fs::remove("abandoned");
  }
}
