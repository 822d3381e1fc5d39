// The temporary file of a download: rights, replacement only when complete, removal on
// every other end (the object's end, exit, SIGINT, SIGTERM).
#include "os/part_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "unit/test_files.h"

namespace {

using test_files::read_file;

namespace fs = std::filesystem;

class PartFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kvt-part-file.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    dest = (dir / "85PK0YA1.KVT").string();
    std::ofstream(dest, std::ios::binary) << "earlier download";
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir;
  std::string dest;
};

const uint8_t kData[] = {'S', 'T', 'R', 'e', 'R', 'A', 'Z', 0, 0xFF};

TEST_F(PartFileTest, ReplacesTheDestinationOnlyWhenCommittedWithTheRightsOfANewFile) {
  for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(077)}) {
    const mode_t old_mask = umask(mask);
    {
      part_file part(dest.c_str());
      umask(old_mask);
      ASSERT_NE(part.file(), nullptr);
      EXPECT_EQ(part.temporary().rfind((dir / ".kvt").string(), 0), 0u) << part.temporary();
      EXPECT_EQ(part.temporary().size(), dir.string().size() + 11);
      struct stat st;
      ASSERT_EQ(stat(part.temporary().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
      ASSERT_TRUE(part.write(kData, sizeof kData));
      EXPECT_EQ(read_file(dest), "earlier download");  // untouched while the download runs
      ASSERT_TRUE(part.commit());
      EXPECT_TRUE(part.temporary().empty());
    }
    EXPECT_EQ(read_file(dest), std::string(kData, kData + sizeof kData));
    EXPECT_EQ(listing(), std::vector<std::string>{"85PK0YA1.KVT"});
    std::ofstream(dest, std::ios::binary) << "earlier download";
  }
}

// The temporary name does not grow with the destination's: a name as long as the file system
// allows is still written.
TEST_F(PartFileTest, TheLongestNameGetsATemporaryFileToo) {
  const std::string longest = (dir / (std::string(251, 'x') + ".IGC")).string();
  {
    part_file part(longest.c_str());
    ASSERT_NE(part.file(), nullptr) << std::strerror(part.error());
    ASSERT_TRUE(part.write(kData, sizeof kData));
    ASSERT_TRUE(part.commit());
  }
  EXPECT_EQ(read_file(longest), std::string(kData, kData + sizeof kData));
  // One character more is past the file system's limit: the rename says so, with its reason.
  const std::string too_long = (dir / (std::string(252, 'x') + ".IGC")).string();
  part_file part(too_long.c_str());
  ASSERT_NE(part.file(), nullptr);
  EXPECT_FALSE(part.commit());
  EXPECT_EQ(part.error(), ENAMETOOLONG);
}

TEST_F(PartFileTest, EveryOtherEndKeepsTheEarlierFileAndLeavesNoTemporaryFile) {
  {
    part_file part(dest.c_str());  // the object ends without a commit
    ASSERT_TRUE(part.write(kData, sizeof kData));
    EXPECT_EQ(listing().size(), 2u);
  }
  EXPECT_EQ(listing(), std::vector<std::string>{"85PK0YA1.KVT"});
  {
    part_file part(dest.c_str());
    part.discard();
    EXPECT_EQ(listing(), std::vector<std::string>{"85PK0YA1.KVT"});
    EXPECT_FALSE(part.commit());
  }
  {
    // The rename fails (the destination is a folder): the folder stays, the file goes.
    const std::string folder = (dir / "folder").string();
    fs::create_directory(folder);
    part_file part(folder.c_str());
    ASSERT_TRUE(part.write(kData, sizeof kData));
    EXPECT_FALSE(part.commit());
    EXPECT_FALSE(part.temporary().empty());
  }
  EXPECT_EQ(listing(), (std::vector<std::string>{"85PK0YA1.KVT", "folder"}));
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  {
    // A write straight into the stream failed (its error indicator is set): never committed.
    part_file part(dest.c_str());
    ASSERT_NE(part.file(), nullptr);
    std::fputs("half a flight", part.file());
    EXPECT_EQ(std::fgetc(part.file()), EOF) << "reading a write-only stream sets its error";
    EXPECT_FALSE(part.commit());
  }
  EXPECT_EQ(listing(), (std::vector<std::string>{"85PK0YA1.KVT", "folder"}));
  {
    // No folder to make it in: no file, nothing to commit, and the system's reason.
    part_file part((dir / "missing" / "X.KVT").c_str());
    EXPECT_EQ(part.file(), nullptr);
    EXPECT_EQ(part.error(), ENOENT);
    EXPECT_TRUE(part.temporary().empty());
    EXPECT_FALSE(part.commit());
  }
  EXPECT_EQ(read_file(dest), "earlier download");
}

// The program ends while a download is pending: the temporary file goes in every case but
// an ignored signal, which does not end it (that download goes on and is committed).
TEST_F(PartFileTest, ExitAndSignalsRemoveAPendingTemporaryFile) {
  struct Case {
    const char* what;
    int signal;  // 0: std::exit(3)
    bool ignored;
  };
  const Case cases[] = {
      {"exit", 0, false},
      {"SIGTERM", SIGTERM, false},
      {"SIGINT", SIGINT, false},
      {"SIGINT ignored", SIGINT, true},
  };
  for (const Case& c : cases) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.ignored) signal(c.signal, SIG_IGN);
      part_file part(dest.c_str());
      if (part.file() == nullptr || !part.write(kData, sizeof kData)) _exit(10);
      if (c.signal == 0) std::exit(3);
      raise(c.signal);
      _exit(part.commit() ? 4 : 11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.signal == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << c.what << " " << status;
    } else if (c.ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << c.what << " " << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.what << " " << status;
    }
    EXPECT_EQ(listing(), std::vector<std::string>{"85PK0YA1.KVT"}) << c.what;
    EXPECT_EQ(read_file(dest), c.ignored ? std::string(kData, kData + sizeof kData)
                                         : std::string("earlier download"))
        << c.what;
    std::ofstream(dest, std::ios::binary) << "earlier download";
  }
}

}  // namespace
