// The outputs of one run, told apart by identity: every name of a written file finds its
// source, another file does not, and a file written again keeps its latest source.
#include "common/run_outputs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(RunOutputs, NamesOfOneFileFindItsSource) {
  char name[] = "/tmp/kvt-run-outputs.XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const fs::path dir = name;
  for (const char* f : {"A.IGC", "B.IGC"}) std::ofstream(dir / f) << f;
  fs::create_hard_link(dir / "A.IGC", dir / "LINK.IGC");
  fs::create_symlink(dir / "A.IGC", dir / "SYM.IGC");

  run_outputs written;
  written.add((dir / "A.IGC").c_str(), "A.KVT");
  written.add((dir / "GONE.IGC").c_str(), "GONE.KVT");  // names no file: not recorded
  struct Case {
    fs::path path;
    const char* source;  // nullptr: not written in this run
  };
  const Case cases[] = {{dir / "A.IGC", "A.KVT"},    {dir / "." / "A.IGC", "A.KVT"},
                        {dir / "LINK.IGC", "A.KVT"}, {dir / "SYM.IGC", "A.KVT"},
                        {dir / "B.IGC", nullptr},    {dir / "GONE.IGC", nullptr}};
  for (const Case& c : cases) {
    const std::string* source = written.source_of(c.path.c_str());
    if (c.source == nullptr)
      EXPECT_EQ(source, nullptr) << c.path;
    else
      EXPECT_TRUE(source && *source == c.source) << c.path;
  }

  written.add((dir / "LINK.IGC").c_str(), "A2.KVT");  // the same file once more
  const std::string* source = written.source_of((dir / "A.IGC").c_str());
  EXPECT_TRUE(source && *source == "A2.KVT");
  fs::remove_all(dir);
}

}  // namespace
