// A match that another program holds open without sharing it (an upload still being written,
// a virus scanner), in the middle of a folder run: VALI-KVT gives it a verdict line of its
// own with the system's reason, CONV-KVT names it, and both go on with the next match.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/filout.h"
#include "conv/conv.h"
#include "os/read_open.h"
#include "vali/md5.h"
#include "vali/report.h"
#include "vali/vali.h"

TEST(WinOpenFailure, AFileHeldWithoutSharingIsNamedInTheMiddleOfARun) {
  namespace fs = std::filesystem;
  const fs::path dir = "held.tmp";
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* name : {"A.KVT", "B.KVT", "C.KVT"}) {
    FILE* f = std::fopen((dir / name).string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("just notes\r\n", f);
    std::fclose(f);
  }
  const HANDLE held = CreateFileA("held.tmp\\B.KVT", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The reason is the system's message of the sharing violation, not the C library's errno.
  std::string reason;
  EXPECT_EQ(open_to_read("held.tmp/B.KVT", &reason), nullptr);
  EXPECT_FALSE(reason.empty());
  EXPECT_NE(reason, std::strerror(EACCES));

  md5_set_dump(false);
  FILE* out = std::fopen("held.out", "w+b");
  ASSERT_NE(out, nullptr);
  filout = out;
  vali::run_report run;
  vali::run_options options;
  options.why = true;
  EXPECT_EQ(vali::test_file("held.tmp/*", run, options), 'E');
  conv::conversion_run conversion;
  EXPECT_FALSE(conv::convert("held.tmp/*.KVT", conversion));
  filout = stdout;
  CloseHandle(held);
  std::rewind(out);
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
  std::fclose(out);
  std::remove("held.out");
  fs::remove_all(dir);

  EXPECT_NE(text.find("Verifying file held.tmp/B.KVT: Can't open file!\r\n"
                      "    reason: the file cannot be opened: " +
                      reason +
                      "\r\n"
                      "Verifying file held.tmp/C.KVT: Bad file specification\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(run.summary_line(), "3 files: 3 failed (not recognised 2, not opened 1)");
  EXPECT_NE(text.find("\r\nInput file: held.tmp/B.KVT\r\n Can't open held.tmp/B.KVT\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\r\nInput file: held.tmp/C.KVT\r\n Not a binary flight file"),
            std::string::npos)
      << text;
}
