/*
 * Checks how DATA-KVT takes its command line, first through the switch reader alone and then
 * through the whole program. The reader's tests pass argument strings to read(), which catches the
 * printed text and copies the resulting settings into one plain record for comparison. The
 * program's test writes a real file, runs data::main on it and looks at both the file and stdout
 * afterwards. Both ways redirect the global filout, so each run has to point it back at stdout
 * before the next one starts.
 */
#include "data/data_main.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/filout.h"
#include "data/batch.h"
#include "data/logbook.h"
#include "data/naming.h"

namespace {

// The initial values are those expected from an empty command line, so a case states just what its
// switches change. mode is the number of the download mode: 1 after -q, 2 after -l, 3 after -s.
struct Settings {
  int port = 1;
  std::string device;
  unsigned speed = 19200;
  int mode = 0;
  std::string date, path, name;
  int igc = 1, over = 0;
  std::string textfile;
  data::switches ends = data::switches::run;
};

// Runs the switch reader from the start values over args; returns the settings it left and
// what it printed.
Settings read(std::vector<std::string> args, std::string* printed = nullptr) {
  // A new object for each call, so no switch carries over from one case to the next.
  data_settings settings;
  std::vector<char*> argv{const_cast<char*>("DATA-KVT")};
  // These pointers lead into args, which this function owns as a copy; args must not change or go
  // away while argv is in use.
  for (auto& a : args) argv.push_back(a.data());
  char* text = nullptr;
  size_t size = 0;
  filout = open_memstream(&text, &size);
  const char* textfile = nullptr;
  Settings s;
  s.ends = data::read_switches(static_cast<int>(argv.size()), argv.data(), settings, &textfile);
  // The stream is closed first because only then are text and size final; filout must not keep
  // pointing at the closed stream.
  std::fclose(filout);
  filout = stdout;
  if (printed) *printed = std::string(text, size);
  std::free(text);
  s.port = settings.comport, s.device = settings.comdevice, s.speed = settings.comspeed,
  s.mode = static_cast<int>(settings.download_mode);
  s.date = settings.download_date, s.path = settings.download_path, s.name = settings.download_name;
  // No text file argument leaves the pointer null, which is recorded as an empty string so that it
  // can be compared like the rest.
  s.igc = settings.toigc, s.over = settings.overwrite, s.textfile = textfile ? textfile : "";
  return s;
}

TEST(DataSwitches, SettingsFromTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    Settings want;
  };
  // Applies a change to a copy of the start values, so a row that sets one field also checks that
  // the others kept their defaults.
  auto with = [](auto change) {
    Settings s;
    change(s);
    return s;
  };
  // The rows fix the accepted spellings: - _ + or * before a letter of either case, with the value
  // attached or, for -p, -b, -n and -d, as the next argument. A flight name loses its extension
  // and outer spaces and is cut to 8 characters; a path is cut to 255. 290200 passes because 2000
  // is a leap year. In the last row the final file name wins, and the 0 and 7x after it change
  // neither the file nor the port.
  const Case cases[] = {
      {{}, Settings{}},
      {{"-p", "2", "-b", "38400", "-q", "LOG"},
       with([](Settings& s) { s.port = 2, s.speed = 38400, s.mode = 1, s.textfile = "LOG"; })},
      {{"2"}, with([](Settings& s) { s.port = 2; })},
      {{"_P3", "+B2400", "*i", "-O"},
       with([](Settings& s) { s.port = 3, s.speed = 2400, s.igc = 0, s.over = 1; })},
      {{"-p", "/dev/null", "-l"}, with([](Settings& s) { s.device = "/dev/null", s.mode = 2; })},
      {{"-pnull"}, with([](Settings& s) { s.device = "/dev/null"; })},  // a name in /dev
      {{"-p/dev/null", "3"}, with([](Settings& s) { s.port = 3; })},    // the last one counts
      {{"-nMYFLIGHT.IGC"}, with([](Settings& s) { s.name = "MYFLIGHT"; })},
      {{"-nABCDEFGHIJ"}, with([](Settings& s) { s.name = "ABCDEFGH"; })},
      {{"-n", "  AB CD  "}, with([](Settings& s) { s.name = "AB CD"; })},
      {{"-n", "-q"}, with([](Settings& s) { s.mode = 1; })},  // a switch is no value
      {{"-d", " /tmp/my flights/ "}, with([](Settings& s) { s.path = "/tmp/my flights/"; })},
      {{"-d" + std::string(300, 'x')}, with([](Settings& s) { s.path = std::string(255, 'x'); })},
      {{"-s250598"}, with([](Settings& s) { s.mode = 3, s.date = "25.05.98"; })},
      {{"-s290200"}, with([](Settings& s) { s.mode = 3, s.date = "29.02.00"; })},
      {{"a.txt", "./b.txt", "/tmp/c.txt", "0", "7x", "-q"},
       with([](Settings& s) { s.textfile = "/tmp/c.txt", s.mode = 1; })},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    const Settings got = read(c.args);
    EXPECT_EQ(got.port, c.want.port) << joined;
    EXPECT_EQ(got.device, c.want.device) << joined;
    EXPECT_EQ(got.speed, c.want.speed) << joined;
    EXPECT_EQ(got.mode, c.want.mode) << joined;
    EXPECT_EQ(got.date, c.want.date) << joined;
    EXPECT_EQ(got.path, c.want.path) << joined;
    EXPECT_EQ(got.name, c.want.name) << joined;
    EXPECT_EQ(got.igc, c.want.igc) << joined;
    EXPECT_EQ(got.over, c.want.over) << joined;
    EXPECT_EQ(got.textfile, c.want.textfile) << joined;
    EXPECT_EQ(got.ends, data::switches::run) << joined;
  }
}

// A value that cannot be honoured is never replaced by a default: each bad switch gets its
// line, and the program is to end before the port is touched.
TEST(DataSwitches, BadValuesAreNamedWithWhatIsAccepted) {
  // The tails of the error lines. Each line is "Bad switch", the switch as typed and one of these;
  // a value given as a separate argument appears after a space.
  const std::string port =
      ": 1-3 (/dev/ttyS0-2) or an existing serial device (/dev/ttyUSB0, ttyUSB0)\r\n";
  const std::string speed = ": 2400, 4800, 9600, 19200 or 38400\r\n";
  const std::string day = ": a real day as DDMMYY, attached (-s250598)\r\n";
  struct Case {
    std::vector<std::string> args;
    std::string lines;  // after the leading empty line
  };
  // A missing value is an error too: in "-p0 -p -b" the second -p is followed by a switch, so it
  // is reported alone. The refused days include 31 April (310426), 29 February 2001 (290201), day
  // 0 and month 13. The last row shows that reading goes on after a bad value: -p9 and -b1 both
  // get their line.
  const Case cases[] = {
      {{"-p4"}, "Bad switch -p4" + port},
      {{"-p0", "-p", "-b"},
       "Bad switch -p0" + port + "Bad switch -p" + port + "Bad switch -b" + speed},
      {{"-p", "ttyNoSuchPort"}, "Bad switch -p ttyNoSuchPort" + port},
      {{"-p/no/such/device"}, "Bad switch -p/no/such/device" + port},
      {{"-p", "/tmp"}, "Bad switch -p /tmp" + port},  // there, but no device
      {{"-p", "2x"}, "Bad switch -p 2x" + port},
      {{"-b14400"}, "Bad switch -b14400" + speed},
      {{"-b", "12345", "-q"}, "Bad switch -b 12345" + speed},
      {{"-b38400x"}, "Bad switch -b38400x" + speed},
      {{"-s320726"}, "Bad switch -s320726" + day},
      {{"-s2026-07-01"}, "Bad switch -s2026-07-01" + day},
      {{"-s2505"}, "Bad switch -s2505" + day},
      {{"-s", "250598"}, "Bad switch -s" + day},  // attached only
      {{"-s310426"}, "Bad switch -s310426" + day},
      {{"-s290201"}, "Bad switch -s290201" + day},
      {{"-s001298"}, "Bad switch -s001298" + day},
      {{"-s251398"}, "Bad switch -s251398" + day},
      {{"-p9", "-q", "-b1"}, "Bad switch -p9" + port + "Bad switch -b1" + speed},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    std::string printed;
    EXPECT_EQ(read(c.args, &printed).ends, data::switches::bad) << joined;
    // The empty line is expected once, ahead of the first error, however many errors follow.
    EXPECT_EQ(printed, "\r\n" + c.lines) << joined;
  }
  std::string printed;
  EXPECT_EQ(read({"-p4", "-h"}, &printed).ends, data::switches::bad);  // the help, yet bad
  // rfind with position 0 matches only at the start, so the rest of the help text is left open
  // here.
  EXPECT_EQ(printed.rfind("\r\nBad switch -p4" + port + "\r\nUsage:", 0), 0u) << printed;
}

TEST(DataSwitches, HelpAndUnknownSwitchEndAtOnce) {
  std::string help, unknown;
  EXPECT_EQ(read({"-?", "-q"}, &help).ends, data::switches::help);
  EXPECT_EQ(help.rfind("\r\nUsage:    DATA-KVT -<switches> <textfile>\r\n"
                       "Switches: -p<N>     serial interface 1-3 = /dev/ttyS0-2 (default 1)\r\n"
                       "          -p<DEV>   serial device, e.g. -p /dev/ttyUSB0 or -p ttyUSB0\r\n",
                       0),
            0u)
      << help;
  const std::string bad = ": the switches are -p -b -d -n -o -q -l -s -i -h -?\r\n";
  const Settings s = read({"-x", "-q"}, &unknown);
  EXPECT_EQ(s.ends, data::switches::bad);
  EXPECT_EQ(s.mode, 0);  // nothing after the unknown switch is read
  // The help caught from -? is expected again word for word, between the line naming the unknown
  // switch and the closing list of valid ones.
  EXPECT_EQ(unknown, "\r\nUNKNOWN SWITCH: -x!\r\n" + help + "\r\nBad switch -x" + bad);
  // A lone dash counts as a switch without a letter, not as a file name.
  EXPECT_EQ(read({"-"}, &unknown).ends, data::switches::bad);
  EXPECT_EQ(unknown, "\r\nUNKNOWN SWITCH: -!\r\n" + help + "\r\nBad switch -" + bad);
}

// The message text file argument in batch mode: a file recognised by its content as a binary
// flight file or an IGC file is never opened (it would be truncated), nor is any other file
// that is not empty or an earlier message file of the program; those are replaced by the
// messages. The serial device is no serial port, so the run ends after the settings are
// taken, with its message on filout and the fatal exit status.
TEST(DataMain, AFlightFileNamedAsTheTextFileIsKept) {
  char name[] = "/tmp/kvt-data-main.XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string dir = name;
  const std::string device = "/dev/null";
  // The length is passed because the content holds a zero byte; without it the string would end
  // after the first eight bytes.
  const std::string binary("\x01STReRAZ\x00\x02 flight data", 21);
  struct Case {
    const char* what;
    const char* file;
    std::string content;
    bool batch;
    // True when the file must hold the same bytes after the run, false when the program's messages
    // must have replaced them.
    bool kept;
  };
  // The content decides, not the name: LOG.TXT is kept in some rows and replaced in others.
  // Starting with an empty line is not enough to count as an earlier message file, as the row of
  // another program shows.
  const Case cases[] = {
      {"binary flight file", "FLIGHT.KVT", binary, true, true},
      {"IGC file, whatever its name", "LOG.TXT", "AKVTWUZ FLIGHT:1\r\nHFDTE150726\r\n", true, true},
      {"IGC file of another recorder type", "f.igc", "APMW01A\r\n", true, true},
      {"ordinary text file", "LOG.TXT", "earlier messages\r\n", true, true},
      {"empty file", "LOG.TXT", "", true, false},
      {"earlier message file", "LOG.TXT",
       "\r\nSettings: COM1, 19200,n,8,1\r\nDownload to current folder all flights.\r\n", true,
       false},
      {"earlier message file of a port that failed", "LOG.TXT",
       "\r\nCan NOT open serial port /dev/ttyS9: No such file or directory\r\n", true, false},
      {"a message file of another program", "LOG.TXT",
       "\r\nVerifying file X.IGC: type: CRC, integrity OK.\r\n", true, true},
      {"interactive mode never opens it", "FLIGHT.KVT", binary, false, true},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.file;
    {
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(c.content.data(), 1, c.content.size(), f);
      std::fclose(f);
    }
    std::vector<std::string> args{"DATA-KVT", "-p", device, path};
    if (c.batch) args.insert(args.begin() + 1, "-q");
    // Collected only after -q is inserted, since the insertion moves the strings and would leave
    // earlier pointers invalid.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    testing::internal::CaptureStdout();
    EXPECT_EQ(data::main(static_cast<int>(argv.size()), argv.data()), kExitFatal);
    // If the program opened the text file, filout is that file, and closing it writes out the
    // messages before they are read below. stdout itself must stay open.
    if (filout != stdout) std::fclose(filout);
    filout = stdout;
    const std::string printed = testing::internal::GetCapturedStdout();

    std::string now;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char buf[256];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) now.append(buf, n);
      std::fclose(f);
    }
    const std::string refused =
        "\r\nCan't open text file " + path + "! Using stdout as output.\r\n";
    const std::string no_device = "serial port " + device;
    if (c.kept) {
      EXPECT_EQ(now, c.content) << c.what;
      // The refusal is expected exactly when a kept file was named in batch mode; the interactive
      // row must not print it.
      EXPECT_EQ(printed.find(refused) != std::string::npos, c.batch) << c.what << printed;
      EXPECT_NE(printed.find(no_device), std::string::npos) << c.what << printed;
    } else {
      // Here the serial port message must be in the file itself, which shows that the output
      // really went there.
      EXPECT_NE(now.find(no_device), std::string::npos) << c.what << now;
      EXPECT_EQ(printed.find(refused), std::string::npos) << c.what << printed;
    }
    // LOG.TXT serves several rows, so each starts without the last one's file; rmdir below also
    // needs the folder empty.
    std::remove(path.c_str());
  }
  rmdir(dir.c_str());
}

}  // namespace
