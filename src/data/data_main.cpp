// DATA-KVT: command line, settings report, start of the download.
#include "data/data_main.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/filout.h"
#include "common/shown.h"
#include "common/version.h"
#include "data/batch.h"
#include "data/keyboard.h"
#include "data/logbook.h"
#include "data/naming.h"
#include "data/port_switch.h"
#include "format/record_walk.h"
#include "link/keep_alive.h"
#include "link/protocol.h"
#include "os/exit_hooks.h"
#include "serial/cb.h"

void AplicationHot() {}

namespace {

constexpr uint16_t kSpeeds[] = {2400, 4800, 9600, 19200, 38400, 0};

bool is_switch_char(char c) { return c != 0 && std::strchr("-_+*", c) != nullptr; }

// Removes leading and trailing blanks in place.
void trim_blanks(char* s) {
  size_t begin = 0;
  while (s[begin] == ' ') ++begin;
  size_t end = std::strlen(s);
  while (end > begin && s[end - 1] == ' ') --end;
  std::memmove(s, s + begin, end - begin);
  s[end - begin] = 0;
}

// Copies at most max characters of src into dst (which holds max + 1 bytes).
void copy_bounded(char* dst, const char* src, size_t max) {
  const size_t n = strnlen(src, max);
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

// The value of text when it is all decimal digits (at most five), else -1.
long digits_value(const char* text) {
  const size_t n = std::strlen(text);
  if (n == 0 || n > 5 || std::strspn(text, "0123456789") != n) return -1;
  return std::atol(text);
}

// A port number the platform maps, or a device that exists; false for anything else.
bool set_port(data_settings& settings, const char* value) {
  const long port = digits_value(value);
  if (port >= 1 && port <= CB_MAX_SWITCH_PORT) {
    settings.comport = static_cast<uint8_t>(port);
    settings.comdevice[0] = 0;
    return true;
  }
  std::string device;
  if (port >= 0 || !find_port_device(value, &device) || device.size() >= sizeof settings.comdevice)
    return false;
  copy_bounded(settings.comdevice, device.c_str(), sizeof settings.comdevice - 1);
  return true;
}

// One of the five speeds; false for anything else.
bool set_speed(data_settings& settings, const char* value) {
  const long speed = digits_value(value);
  for (const uint16_t* s = kSpeeds; *s != 0; ++s) {
    if (speed == *s) {
      settings.comspeed = *s;
      return true;
    }
  }
  return false;
}

// A real day as DDMMYY (two-digit years: every fourth one, 00 included, is a leap year);
// false for anything else.
bool set_date(data_settings& settings, const char* value) {
  if (std::strlen(value) != 6 || std::strspn(value, "0123456789") != 6) return false;
  auto pair = [&](int at) { return (value[at] - '0') * 10 + (value[at + 1] - '0'); };
  const int day = pair(0), month = pair(2), year = pair(4);
  constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  if (month == 2 && day == 29 && year % 4 != 0) return false;
  std::snprintf(settings.download_date, sizeof settings.download_date, "%2.2s.%2.2s.%2.2s", value,
                value + 2, value + 4);
  return true;
}

void set_name(data_settings& settings, const char* value) {
  char text[13];
  copy_bounded(text, value, 12);
  if (char* dot = std::strchr(text, '.')) *dot = 0;
  trim_blanks(text);
  text[8] = 0;
  std::memcpy(settings.download_name, text, sizeof settings.download_name);
}

std::string banner_text() {
  return std::string(banner_start(message_program::data)) + KVT_VERSION
         "\r\n"
         "          reads the logbook of KVT, PMW and WUZ recorders and downloads flights\r\n";
}

void banner() {
  std::fputs(banner_text().c_str(), stdout);
  std::fflush(stdout);
}

void report_settings(const data_settings& settings) {
  if (settings.comdevice[0] != 0) {
    std::fprintf(filout, "\r\nSettings: %s, %u,n,8,1\r\n", shown(settings.comdevice).c_str(),
                 static_cast<unsigned>(settings.comspeed));
  } else {
    std::fprintf(filout, "\r\nSettings: COM%1d, %u,n,8,1\r\n", settings.comport,
                 static_cast<unsigned>(settings.comspeed));
  }
  if (settings.download_path[0] != 0) {
    std::fprintf(filout, "Download to <%s> ", shown(settings.download_path).c_str());
  } else {
    std::fprintf(filout, "Download to current folder ");
  }
  switch (settings.download_mode) {
    case download_mode::last_flight:
      std::fprintf(filout, "last flight only.");
      break;
    case download_mode::all_flights:
      std::fprintf(filout, "all flights.");
      break;
    case download_mode::day:
      std::fprintf(filout, "flights on %s", shown(settings.download_date).c_str());
      break;
    case download_mode::interactive:
      std::fprintf(filout, "selected flights only.");
      break;
  }
  if (settings.toigc) std::fprintf(filout, "\r\nConvert to IGC format.");
  std::fprintf(filout, "\r\n");
  std::fflush(filout);
}

// --help: the help text and what a script needs to know.
void long_help() {
  data::help();
  std::printf(
      "\r\n"
      "          --help, --version\r\n"
      "Without a terminal on standard input no key can end a wait: a recorder silent for\r\n"
      "%u s ends it with the no-response message.\r\n"
      "Exit status: 0 everything asked for was done (flights already here and an empty\r\n"
      "selection too), 4 some flights or conversions failed, 16 fatal (a bad switch, no\r\n"
      "port or download folder, no answer, nothing downloaded), 128+N ended by a\r\n"
      "signal N. The logbook window ends with 0 when no download failed, 4 when some\r\n"
      "did, 16 when every download started in it failed.\r\n",
      kRecorderSilenceMs / 1000);
}

// The "Bad switch" lines of one command line: each names the switch as it was typed and
// what it takes.
class bad_switches {
 public:
  void report(const std::string& typed, const char* accepted) {
    std::fprintf(filout, "%sBad switch %s: %s\r\n", any_ ? "" : "\r\n", shown(typed).c_str(),
                 accepted);
    any_ = true;
  }
  bool any() const { return any_; }

 private:
  bool any_ = false;
};

constexpr const char* kSpeedsAccepted = "2400, 4800, 9600, 19200 or 38400";
constexpr const char* kDayAccepted = "a real day as DDMMYY, attached (-s250598)";
constexpr const char* kSwitchesAccepted = "the switches are -p -b -d -n -o -q -l -s -i -h -?";

}  // namespace

namespace data {

void help() {
  std::fprintf(filout, "\r\n");
  std::fprintf(filout, "Usage:    DATA-KVT -<switches> <textfile>\r\n");
  std::fputs(port_help_lines(), filout);
  std::fprintf(filout, "          -b<NNNNN> baud rate (default 19200bps)\r\n");
  std::fprintf(filout, "          -d<NAME>  path to download flights\r\n");
  std::fprintf(filout, "          -n<NAME>  flight file name\r\n");
  std::fprintf(filout, "          -o        overwrite existing file (default no overwriting)\r\n");
  std::fprintf(filout, "          -q        quiet mode, download all flights\r\n");
  std::fprintf(filout, "          -l        download last flight only\r\n");
  std::fprintf(filout, "          -sDDMMYY  download flights of selected day\r\n");
  std::fprintf(filout, "          -i        no conversion to IGC format\r\n");
  std::fprintf(filout, "          -h,-?     shows help screen\r\n\r\n");
  std::fprintf(filout,
               "Examples: DATA-KVT -s250598 download all flight started on 25th May 1998\r\n");
  std::fprintf(
      filout, "          DATA-KVT -i -l download last flight without conversion to IGC format\r\n");
}

switches read_switches(int argc, char** argv, data_settings& settings, const char** textfile) {
  *textfile = nullptr;
  bad_switches bad;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const int number = std::atoi(arg);
    if (number >= 1 && number <= CB_MAX_SWITCH_PORT) {
      settings.comport = static_cast<uint8_t>(number);
      settings.comdevice[0] = 0;
    }
    if (!is_switch_char(arg[0])) {
      // A text holding '*' or '?' is a pattern a shell did not expand, never a file name.
      if (number == 0 && std::strpbrk(arg, "*?") == nullptr &&
          (std::isalpha(static_cast<unsigned char>(arg[0])) || arg[0] == '.' || arg[0] == '/')) {
        *textfile = arg;
      }
      continue;
    }
    // A value is attached to the switch or, when nothing is attached, the next argument
    // unless that is a switch itself. typed is the switch as the user gave it, value included.
    const char* attached = arg[1] != 0 ? arg + 2 : arg + 1;
    std::string typed = arg;
    auto value = [&]() -> const char* {
      if (*attached != 0) return attached;
      if (i + 1 < argc && !is_switch_char(argv[i + 1][0])) {
        typed += std::string(" ") + argv[i + 1];
        return argv[++i];
      }
      return "";
    };
    switch (std::tolower(static_cast<unsigned char>(arg[1]))) {
      case 'p':
        if (!set_port(settings, value())) bad.report(typed, port_values_accepted());
        break;
      case 'b':
        if (!set_speed(settings, value())) bad.report(typed, kSpeedsAccepted);
        break;
      case 'd':
        copy_bounded(settings.download_path, value(), sizeof settings.download_path - 1);
        trim_blanks(settings.download_path);
        break;
      case 'n':
        set_name(settings, value());
        break;
      case 'o':
        settings.overwrite = 1;
        break;
      case 'q':
        settings.download_mode = download_mode::all_flights;
        break;
      case 'l':
        settings.download_mode = download_mode::last_flight;
        break;
      case 's':
        if (!set_date(settings, attached)) bad.report(typed, kDayAccepted);
        settings.download_mode = download_mode::day;
        break;
      case 'i':
        settings.toigc = 0;
        break;
      case 'h':
      case '?':
        help();
        return bad.any() ? switches::bad : switches::help;
      default:
        std::fprintf(filout, "\r\nUNKNOWN SWITCH: %s!\r\n", shown(arg).c_str());
        help();
        bad.report(typed, kSwitchesAccepted);
        return switches::bad;
    }
  }

  return bad.any() ? switches::bad : switches::run;
}

namespace {

// The program, up to a program_end from deep inside.
int run_program(int argc, char** argv) {
  const int64_t started = run_time();
  hotmode = 0;
  filout = stdout;
  data_settings settings;

  if (answer_help_or_version(std::vector<std::string>(argv + 1, argv + argc), "DATA-KVT", [] {
        banner();
        long_help();
      }))
    return kExitDone;

  banner();

  // Every switch is checked before the port is touched: a value that cannot be honoured ends
  // the program at once instead of being replaced by a default.
  const char* textfile = nullptr;
  switch (read_switches(argc, argv, settings, &textfile)) {
    case switches::help:
      return kExitDone;
    case switches::bad:
      std::fflush(filout);
      return kExitFatal;
    case switches::run:
      break;
  }

  if (textfile != nullptr && settings.download_mode != download_mode::interactive) {
    // A binary flight file or IGC file named where the text file goes (a slip, or a shell
    // that expanded *.KVT) is recognised by its content and never truncated for messages;
    // nor is any other file that is not an earlier message file of this program.
    if (recognise_file(textfile) == FILE_TYPE_NONE)
      take_message_file(
          textfile, message_program::data,
          report_head(banner_text(), started, std::vector<std::string>(argv + 1, argv + argc)));
    else
      std::fprintf(filout, "\r\nCan't open text file %s! Using stdout as output.\r\n",
                   shown(textfile).c_str());
  }

  // The download folder before the recorder: a run that cannot write its flights says so now,
  // not once per flight after the logbook.
  std::string folder_problem;
  if (!make_download_folder(settings, &folder_problem)) {
    std::fprintf(filout, "\r\n%s\r\n", folder_problem.c_str());
    std::fflush(filout);
    return kExitFatal;
  }

  const int opened = settings.comdevice[0] != 0
                         ? CB_Init(std::string(settings.comdevice), settings.comspeed, 8, 'n', 1)
                         : CB_Init(settings.comport, settings.comspeed, 8, 'n', 1);
  if (!opened) {
    std::fprintf(filout, "\r\n%s\r\n", shown(CB_ErrorText()).c_str());
    return kExitFatal;
  }
  const keep_alive_timer keep_alive;  // the keep-alive timer, until the program ends

  report_settings(settings);
  const auto book = std::make_unique<logbook>();
  const int status = read_logger(settings, *book);
  std::fflush(filout);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run_program(argc, argv);
  } catch (const program_end& end) {  // the keyboard break or a signal in the logbook window
    return end.status;
  }
}

}  // namespace data
