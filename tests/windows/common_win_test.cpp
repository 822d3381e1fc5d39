// The Windows platform files of src/common: the byte searches, the ending signals of the exit
// hooks, the file calls of the download and of the verifier's dump, the file identity and the
// file map.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "os/byte_search.h"
#include "os/exit_hooks_signals.h"
#include "os/file_identity.h"
#include "os/file_map.h"
#include "os/file_names.h"
#include "os/file_replace.h"
#include "os/part_file.h"
#include "os/path_sep.h"
#include "os/wide_names.h"

TEST(WinByteSearch, FindsTheLastByte) {
  const char text[] = "a\0b\0c";
  EXPECT_EQ(find_last_byte(text, 0, 5), text + 3);
  EXPECT_EQ(find_last_byte(text, 'a', 5), text);
  EXPECT_EQ(find_last_byte(text, 'x', 5), nullptr);
  EXPECT_EQ(find_last_byte(text, 'a', 0), nullptr);
  // Longer runs go word by word: every position, with the byte also before it.
  char block[50];
  for (size_t at = 0; at < sizeof block; ++at) {
    std::memset(block, 'x', sizeof block);
    block[0] = 0x1A;
    block[at] = 0x1A;
    EXPECT_EQ(find_last_byte(block, 0x1A, sizeof block), block + at) << at;
    EXPECT_EQ(find_last_byte(block + 1, 0x1A, sizeof block - 1), at > 0 ? block + at : nullptr)
        << at;
  }
}

// Both searches against a plain byte loop, over lengths around the 16- and 64-byte steps
// and unaligned starts: one match anywhere, two matches, and none.
TEST(WinByteSearch, BothSearchesAgreeWithAByteLoop) {
  char block[300];
  const auto first = [](const char* p, char c, size_t n) -> const void* {
    for (size_t i = 0; i < n; ++i)
      if (p[i] == c) return p + i;
    return nullptr;
  };
  const auto last = [](const char* p, char c, size_t n) -> const void* {
    for (size_t i = n; i-- > 0;)
      if (p[i] == c) return p + i;
    return nullptr;
  };
  for (size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 63u, 64u, 65u, 127u, 128u, 129u, 250u}) {
    for (size_t start : {0u, 3u}) {
      char* p = block + start;
      for (size_t at = 0; at <= n; ++at) {  // at == n: no match
        for (size_t second : {size_t{0}, at / 2, n}) {
          std::memset(block, '\n' + 1, sizeof block);
          block[start + n] = '\n';  // just past the end: never found
          if (at < n) p[at] = '\n';
          if (at < n && second < n) p[second] = '\n';
          EXPECT_EQ(find_byte(p, '\n', n), first(p, '\n', n)) << n << " " << start << " " << at;
          EXPECT_EQ(find_last_byte(p, '\n', n), last(p, '\n', n)) << n << " " << start << " " << at;
        }
      }
    }
  }
}

// The ending signals are the console's control events (Ctrl+C, Ctrl+Break, close); their
// delivery is tested end to end in tests/e2e/windows_data.sh (Wine turns SIGINT into Ctrl+C).
TEST(WinEndingSignals, TheConsoleEventsAreTheEndingSignals) {
  install_ending_signals([](int) {});
  EXPECT_EQ(earlier_course(SIGINT), earlier_action::taken);
  EXPECT_EQ(earlier_course(SIGBREAK), earlier_action::taken);
  EXPECT_EQ(earlier_course(SIGTERM), earlier_action::taken);
  EXPECT_EQ(earlier_course(SIGSEGV), earlier_action::none);
}

TEST(WinFileCalls, StatusOpeningAndFlushOfAName) {
  const char* name = "common-win-test.tmp";
  std::remove(name);
  struct stat st {};
  EXPECT_FALSE(name_status(name, &st));
  EXPECT_EQ(open_unfollowed(name, O_WRONLY), -1);
  const int fd = open_unfollowed(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_write(fd, "kvt", 3), 3);
  give_usual_rights(fd);
  EXPECT_TRUE(flush_to_device(fd));
  _close(fd);
  ASSERT_TRUE(name_status(name, &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 3);
  EXPECT_EQ(std::remove(name), 0);
}

namespace {

// A file of the test's own in the current folder, removed at the end.
struct scratch_file {
  std::string name;
  scratch_file(const char* n, const std::vector<uint8_t>& bytes) : name(n) {
    FILE* f = std::fopen(n, "wb");
    EXPECT_TRUE(f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    if (f) std::fclose(f);
  }
  ~scratch_file() { std::remove(name.c_str()); }
  scratch_file(const scratch_file&) = delete;
  scratch_file& operator=(const scratch_file&) = delete;
};

std::vector<uint8_t> counting_bytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(1 + i % 251);
  return v;
}

}  // namespace

// Every spelling of a file's name finds it (case, a folder step, a second link); another
// file on the same volume (of the same size or not), a folder and a missing name do not.
TEST(WinFileCalls, SameFileByIdentity) {
  const scratch_file a("same-a.tmp", counting_bytes(10)), b("same-b.tmp", counting_bytes(10)),
      longer("same-c.tmp", counting_bytes(11));
  ASSERT_TRUE(CreateHardLinkA("same-link.tmp", "same-a.tmp", nullptr));
  FILE* f = std::fopen("same-a.tmp", "rb");
  ASSERT_TRUE(f);
  struct Case {
    const char* path;
    bool same;
  };
  const Case cases[] = {{"same-a.tmp", true},
                        {"SAME-A.TMP", true},
                        {".\\same-a.tmp", true},
                        {"same-link.tmp", true},
                        {"same-b.tmp", false},
                        {"same-c.tmp", false},
                        {".", false},
                        {"same-none.tmp", false}};
  for (const Case& c : cases) EXPECT_EQ(same_file(f, c.path), c.same) << c.path;
  // The number alone is the key's index, and tells the two files of one size apart.
  file_key key{};
  uint64_t index = 0, open_index = 0, other = 0;
  ASSERT_TRUE(key_of_file("SAME-A.TMP", &key));
  ASSERT_TRUE(index_of_file("same-link.tmp", &index));
  ASSERT_TRUE(index_of_open_file(_fileno(f), &open_index));
  ASSERT_TRUE(index_of_file("same-b.tmp", &other));
  FILE* link = std::fopen("same-link.tmp", "rb");
  FILE* b_file = std::fopen("same-b.tmp", "rb");
  ASSERT_TRUE(link && b_file);
  EXPECT_TRUE(same_open_file(_fileno(f), _fileno(link)));
  EXPECT_FALSE(same_open_file(_fileno(f), _fileno(b_file)));
  std::fclose(link);
  std::fclose(b_file);
  std::fclose(f);
  EXPECT_EQ(index, key.index);
  EXPECT_EQ(open_index, key.index);
  EXPECT_NE(other, index);
  EXPECT_FALSE(index_of_file("same-none.tmp", &index));
  std::remove("same-link.tmp");
}

// Windows of the map are the file's bytes at any offset, the stream reads on where it was,
// and a file cut shorter under the map reads as zeros past its new end.
TEST(WinFileMap, WindowsLeaveTheStreamWhereItWas) {
  const std::vector<uint8_t> bytes = counting_bytes(3 << 20);
  const scratch_file s("map.tmp", bytes);
  FILE* f = std::fopen("map.tmp", "rb");
  ASSERT_TRUE(f);
  uint8_t head[100];
  ASSERT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
  file_map map;
  ASSERT_TRUE(map.attach(f));
  EXPECT_EQ(map.file_size(), bytes.size());
  struct Case {
    uint64_t offset;
    size_t length, got;
  };
  const Case cases[] = {{0, 1 << 20, 1 << 20},
                        {12345, 1 << 20, 1 << 20},
                        {bytes.size() - 10, 1 << 20, 10},
                        {bytes.size(), 1 << 20, 0},
                        {5, 3 << 20, (3 << 20) - 5}};
  for (const Case& c : cases) {
    size_t got = 99;
    const uint8_t* w = map.window(c.offset, c.length, &got);
    ASSERT_TRUE(w) << c.offset;
    ASSERT_EQ(got, c.got) << c.offset;
    EXPECT_TRUE(std::equal(w, w + got, bytes.begin() + static_cast<std::ptrdiff_t>(c.offset)))
        << c.offset;
  }
  uint8_t tail[4] = {};
  EXPECT_TRUE(map.read(bytes.size() - 4, tail, 4));
  EXPECT_TRUE(std::equal(tail, tail + 4, bytes.end() - 4));
  EXPECT_FALSE(map.read(bytes.size() - 3, tail, 4));
  size_t none = 99;
  EXPECT_EQ(map.window(bytes.size() + 1, 10, &none), nullptr);
  // The stream goes on after its first 100 bytes.
  EXPECT_EQ(std::ftell(f), 100);
  uint8_t next[100];
  ASSERT_EQ(std::fread(next, 1, sizeof next, f), sizeof next);
  EXPECT_TRUE(std::equal(next, next + 100, bytes.begin() + 100));
  EXPECT_FALSE(map.changed());

  // Cut by another handle: the window reads the bytes up to the cut, then zeros.
  const HANDLE cutter = CreateFileA("map.tmp", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(cutter, INVALID_HANDLE_VALUE);
  LARGE_INTEGER cut{};
  cut.QuadPart = 1000;
  ASSERT_TRUE(SetFilePointerEx(cutter, cut, nullptr, FILE_BEGIN) && SetEndOfFile(cutter));
  CloseHandle(cutter);
  size_t got = 0;
  const uint8_t* w = map.window(900, 200, &got);
  ASSERT_TRUE(w);
  ASSERT_EQ(got, 200u);
  EXPECT_TRUE(std::equal(w, w + 100, bytes.begin() + 900));
  EXPECT_TRUE(std::all_of(w + 100, w + 200, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(map.changed());
  std::fclose(f);
}

// Names outside every ANSI code page, in a folder of such a name and in a path longer than
// the plain form of a Windows path holds: each call finds, opens, lists, renames and removes
// them by their UTF-8 names.
TEST(WinFileNames, UnicodeAndLongNames) {
  const std::string unicode = "\xD0\x9F\xD0\xBE\xD0\xBB\xD1\x91\xD1\x82\xD1\x8B";  // Полёты
  std::string long_folder = "long-names";
  for (char c : {'a', 'b', 'c'}) long_folder += "\\" + std::string(100, c);
  for (const std::string& folder : {unicode, long_folder}) {
    std::string step;
    for (size_t at = 0; at != std::string::npos;) {
      const size_t next = folder.find('\\', at);
      step = folder.substr(0, next);
      CreateDirectoryW(wide_name(step.c_str()).c_str(), nullptr);
      at = next == std::string::npos ? next : next + 1;
    }
    const std::string name = folder +
                             "\\\xC5\x81\xC3\xB3"
                             "d\xC5\xBA \xE9\xA3\x9B.KVT";  // Łódź 飛
    FILE* f = open_file(name.c_str(), "wb");
    ASSERT_TRUE(f) << folder.size();
    std::fputs("kvt", f);
    std::fclose(f);
    EXPECT_TRUE(is_regular_file(name.c_str()));
    EXPECT_FALSE(is_regular_file(folder.c_str()));
    struct stat st {};
    ASSERT_TRUE(name_status(name.c_str(), &st));
    EXPECT_EQ(st.st_size, 3);
    const std::vector<std::string> listed =
        regular_files_in(folder + "\\", [](std::string_view) { return true; });
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(folder + "\\" + listed[0], name);
    const std::string renamed = folder + "\\\xD0\x98.KVT";  // И
    EXPECT_TRUE(replace_file(name.c_str(), renamed.c_str()));
    EXPECT_FALSE(is_regular_file(name.c_str()));
    EXPECT_TRUE(remove_file(renamed.c_str()));
    EXPECT_FALSE(is_regular_file(renamed.c_str()));
  }
}

// A download's temporary file goes with the program however it ends: it is removed with its
// last handle unless kept, and the exit hooks can remove it while it is open.
TEST(WinFileNames, TemporaryFilesLeaveNothingBehind) {
  const auto count_temporaries = [] {
    return regular_files_in("", [](std::string_view) { return true; }).size();
  };
  const size_t before = count_temporaries();
  std::string pattern = "tmpXXXXXX";
  int fd = make_temporary(&pattern);
  ASSERT_GE(fd, 0);
  EXPECT_NE(pattern, "tmpXXXXXX");
  EXPECT_TRUE(is_regular_file(pattern.c_str()));
  _close(fd);  // not kept: gone with its handle
  EXPECT_FALSE(is_regular_file(pattern.c_str()));

  pattern = "tmpXXXXXX";
  fd = make_temporary(&pattern);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(remove_file(pattern.c_str()));  // while open, as the exit hooks do
  _close(fd);
  EXPECT_FALSE(is_regular_file(pattern.c_str()));

  {
    part_file part("kept.tmp");
    ASSERT_TRUE(part.file());
    EXPECT_TRUE(part.write(reinterpret_cast<const uint8_t*>("kvt"), 3));
    EXPECT_TRUE(part.commit());
  }
  struct stat st {};
  ASSERT_TRUE(name_status("kept.tmp", &st));
  EXPECT_EQ(st.st_size, 3);
  EXPECT_TRUE(remove_file("kept.tmp"));
  EXPECT_EQ(count_temporaries(), before);
}

// A name joins its folder with the separator the folder is written with.
TEST(WinPaths, FolderJoint) {
  struct Case {
    const char* folder;
    const char* joint;
  };
  const Case cases[] = {{"D:\\dl\\x", "\\"}, {"dl\\x", "\\"}, {"dl/x", "/"}, {"D:/dl\\x", "\\"},
                        {"dl\\", ""},        {"dl/", ""},     {"D:", ""},    {"flights", "/"}};
  for (const Case& c : cases) EXPECT_STREQ(folder_joint(c.folder), c.joint) << c.folder;
}
