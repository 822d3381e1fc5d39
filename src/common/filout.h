// The message stream of each program: standard output, or the text file named on the
// command line. Shared by every module that prints a program message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

extern FILE* filout;

// The program whose messages a message text file holds.
enum class message_program { conv, vali, data };

// How the first banner line of the program begins, up to its version: "VALI-KVT  integrity
// check of KVT flight logs, version ". The programs print their banners from it, and a
// message text file begins with it.
const char* banner_start(message_program who);

// True when head, the first bytes of an existing file, is how a message text file of that
// program begins: its banner line (report_head), or the first message of a file of the
// form before the banner lines came into it.
bool is_message_file(message_program who, std::string_view head);

// The time of the run, in seconds since 1970-01-01 00:00:00 UTC: the clock, or the number in
// the environment variable KVT_TEST_RUN_AT when it holds one, so that tests see a fixed time.
int64_t run_time();
// t as "YYYY-MM-DD HH:MM:SS" (iso false) or "YYYY-MM-DDTHH:MM:SSZ" (iso true), in UTC.
std::string utc_text(int64_t t, bool iso = false);

// The first lines of a message text file, which say what wrote it: the banner lines as
// standard output has them, then "Run: YYYY-MM-DD HH:MM:SS UTC, ARGUMENTS\r\n" with the
// arguments (those after the program's name) shown (common/shown.h) and joined by blanks.
std::string report_head(std::string_view banner, int64_t at, const std::vector<std::string>& args);

// Makes path the message text file, so that no argument ever destroys a file that is not
// the program's own output: a file that does not exist is created; an existing regular file
// is replaced only when it is empty or is_message_file recognises it (an earlier message
// file of the same program); any other regular file stays byte for byte as it was. A name
// that is anything but a regular file (a symbolic link, dangling or not, a named pipe, a
// device, a folder) is never opened: path is opened without following a link in its last
// component and without waiting for the other end of a pipe.
// When path is not taken, "\r\nCan't open text file %s! Using stdout as output.\r\n" goes to
// filout (standard output) with the name shown escaped. Returns true when path names an
// existing regular file that was kept: the caller takes it as one more pattern, so that a
// file a shell expansion put last is still handled. A name that is no regular file is no
// pattern either.
// When the file is taken, head (report_head) is written into it first.
bool take_message_file(const char* path, message_program who, std::string_view head = {});
