#include "common/filout.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Which existing file may become the message file: only an empty one or an earlier message
// file of the same program; every other file stays as it was and is handed back as a pattern.
TEST(MessageFile, OnlyEmptyOrOwnEarlierFilesAreReplaced) {
  char tmpl[] = "/tmp/kvt-filout-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  struct row {
    message_program who;
    const char* content;  // nullptr: no file
    bool replaced;
  };
  const row rows[] = {
      {message_program::vali, nullptr, true},
      {message_program::vali, "", true},
      {message_program::vali, "\r\nVerifying file A.IGC: type: CRC, integrity OK.\r\n", true},
      {message_program::vali, "\r\nFile *.IGC NOT found!\r\n", true},
      {message_program::vali, "\r\nFile notes about the flight\r\n", false},
      {message_program::vali, "\r\nConverting to IGC format *.KVT:\r\n", false},  // CONV's
      // JSON reports of --json: a file's object, or the summary of a run that found none.
      {message_program::vali,
       "{\"file\":\"A.IGC\",\"kind\":\"igc\",\"pass\":true,\"test_keys\":true}\n"
       "{\"summary\":{\"files\":1,\"ok\":1,\"failed\":0}}\n",
       true},
      {message_program::vali, "{\"summary\":{\"files\":0,\"ok\":0,\"failed\":0}}\n", true},
      {message_program::vali, "{\"file\":\"A.IGC\",\"note\":\"mine\"}\n", false},
      {message_program::vali, "{\"file\":\"A.IGC\",\"test_keys\":true}", false},  // no line
      {message_program::conv, "{\"summary\":{\"files\":0,\"ok\":0,\"failed\":0}}\n", false},
      {message_program::conv, "\r\nConverting to IGC format *.KVT:\r\n", true},
      {message_program::data, "\r\nSettings: COM1, 19200,n,8,1\r\n", true},
      {message_program::data, "\r\nCan NOT open serial port /dev/ttyS0: Busy\r\n", true},
      {message_program::conv, "my notes\r\n", false},
      // The form that begins with the banner line, of any version, and the "Run:" line.
      {message_program::vali,
       "VALI-KVT  integrity check of KVT flight logs, version 0.9\r\nUses the published TEST "
       "keys\r\nRun: 2027-01-04 12:00:00 UTC, * R.TXT\r\n",
       true},
      {message_program::conv, "VALI-KVT  integrity check of KVT flight logs, version 1\r\n", false},
      {message_program::vali, "VALI-KVT  integrity check of KVT flight logs, version ", false},
      {message_program::conv, "CONV-KVT  binary flight file to IGC converter, version 1\r\n", true},
      {message_program::data, "DATA-KVT  flight recorder download program, version 1\r\n", true},
      {message_program::vali,
       "{\"summary\":{\"files\":0,\"ok\":0,\"failed\":0,\"rsa\":0,\"program\":\"VALI-KVT\",\"run_"
       "at\":"
       "\"2027-01-04T12:00:00Z\"}}\n",
       true},
      {message_program::vali, "{\"summary\":{\"files\":0,\"ok\":0,\"failed\":0,\"mine\":1}}\n",
       false},
      {message_program::conv, "AXXX001 a foreign IGC file\r\n", false},
  };
  int i = 0;
  for (const row& r : rows) {
    const fs::path path = dir / ("T" + std::to_string(i++));
    if (r.content) std::ofstream(path, std::ios::binary) << r.content;
    filout = stdout;
    testing::internal::CaptureStdout();
    const bool pattern = take_message_file(path.c_str(), r.who);
    const bool taken = filout != stdout;
    if (taken) {
      std::fputs("new", filout);
      std::fclose(filout);
      filout = stdout;
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(taken, r.replaced) << i;
    EXPECT_EQ(pattern, !r.replaced) << i;
    EXPECT_EQ(slurp(path), r.replaced ? std::string("new") : std::string(r.content)) << i;
    EXPECT_EQ(printed, r.replaced ? ""
                                  : "\r\nCan't open text file " + path.string() +
                                        "! Using stdout as output.\r\n")
        << i;
  }
  // A file that cannot be created: the message, and nothing to take as a pattern.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(take_message_file((dir / "no/such/folder").c_str(), message_program::conv));
  EXPECT_EQ(filout, stdout);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Can't open text file"), std::string::npos);
  fs::remove_all(dir);
}

// A name that is no regular file is never opened as the message file, nor handed back as a
// pattern: no write through a link (dangling or not), no wait for a pipe's reader, no device.
TEST(MessageFile, NamesThatAreNoRegularFilesAreRefused) {
  char tmpl[] = "/tmp/kvt-filout-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  const std::string earlier = "\r\nConverting to IGC format *.KVT:\r\n";
  std::ofstream(dir / "earlier.txt", std::ios::binary) << earlier;
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir / "report", dir / "dangling");
  fs::create_symlink(dir / "earlier.txt", dir / "link");
  fs::create_directory(dir / "folder");
  alarm(10);  // a pipe opened for writing would wait for a reader: fail instead of hanging
  for (const fs::path& name :
       {dir / "pipe", dir / "dangling", dir / "link", dir / "folder", fs::path("/dev/null")}) {
    filout = stdout;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(take_message_file(name.c_str(), message_program::conv)) << name;
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(filout, stdout) << name;
    if (filout != stdout) std::fclose(filout);
    filout = stdout;
    EXPECT_EQ(printed,
              "\r\nCan't open text file " + name.string() + "! Using stdout as output.\r\n");
  }
  alarm(0);
  EXPECT_FALSE(fs::exists(dir / "report"));
  EXPECT_EQ(slurp(dir / "earlier.txt"), earlier);
  fs::remove_all(dir);
}

// The first lines of a message file say what wrote it, when (UTC, by the calendar) and with
// which arguments (shown escaped); the time comes from KVT_TEST_RUN_AT when it holds a number.
TEST(MessageFile, TheReportHeadSaysWhatWroteIt) {
  const struct {
    int64_t t;
    const char* text;
    const char* iso;
  } times[] = {{0, "1970-01-01 00:00:00", "1970-01-01T00:00:00Z"},
               {951786061, "2000-02-29 01:01:01", "2000-02-29T01:01:01Z"},
               {1799064000, "2027-01-04 12:00:00", "2027-01-04T12:00:00Z"},
               {4102444799, "2099-12-31 23:59:59", "2099-12-31T23:59:59Z"}};
  for (const auto& t : times) {
    EXPECT_EQ(utc_text(t.t), t.text);
    EXPECT_EQ(utc_text(t.t, true), t.iso);
  }
  EXPECT_EQ(report_head("BANNER\r\n", 1799064000, {"--why", "a\rb.IGC", "R.TXT"}),
            "BANNER\r\nRun: 2027-01-04 12:00:00 UTC, --why a\\rb.IGC R.TXT\r\n");

  setenv("KVT_TEST_RUN_AT", "1799064000", 1);
  EXPECT_EQ(run_time(), 1799064000);
  setenv("KVT_TEST_RUN_AT", "soon", 1);
  const int64_t now = run_time();
  unsetenv("KVT_TEST_RUN_AT");
  EXPECT_GT(now, 1799064000 - 86400 * 365 * 5);  // the clock, not the text

  char tmpl[] = "/tmp/kvt-filout-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path path = fs::path(tmpl) / "R.TXT";
  filout = stdout;
  EXPECT_FALSE(take_message_file(path.c_str(), message_program::vali, "HEAD\r\n"));
  ASSERT_NE(filout, stdout);
  std::fputs("\r\nVerifying file A.IGC: type: CRC, integrity OK.\r\n", filout);
  std::fclose(filout);
  filout = stdout;
  EXPECT_EQ(slurp(path), "HEAD\r\n\r\nVerifying file A.IGC: type: CRC, integrity OK.\r\n");
  fs::remove_all(tmpl);
}
