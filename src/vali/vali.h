// VALI-KVT: checks the integrity of binary flight files and IGC files, one verdict line per
// file, and ends with an exit letter.
#pragma once

namespace vali {

// Exit letters: the program's exit status is the character code.
constexpr int kExitIgcGood = 'A';     // IGC file, verdict crc_ok or rsa_ok
constexpr int kExitBinaryGood = 'B';  // binary flight file, verdict crc_ok or rsa_ok
constexpr int kExitBad = 'C';         // recognised file, any other verdict
constexpr int kExitNoMatch = 'D';     // nothing matches the pattern
constexpr int kExitUnknown = 'E';     // file not recognised as binary or IGC

// How a run checks and reports its files.
struct run_options {
  bool require_rsa = false;  // a good CRC signature does not pass
  bool why = false;          // a "    reason: TEXT" line after each failing verdict
  bool json = false;         // JSON Lines instead of the verdict lines
};

// The program: banner on standard output, usage with no argument (returns 0), messages to
// filout (standard output or the message text file), every pattern checked with test_file,
// then the summary line when more than one file was checked. Returns the run's exit letter
// (report.h: C, E, D, then A or B, whatever the order of the files). --help and --version
// (whole arguments before a "--") print to stdout, check nothing and return 0;
// --require-rsa, --why and --json set run_options, --no-dump turns the dump off; with
// --json the JSON Lines go to filout, no banner is written, and the usage lines and the
// messages of no file go to standard error. The dump file "dbg" is decided on once for the
// run: when it is an IGC file or a signed binary flight file, no check of the run writes it.
int vali_main(int argc, char** argv);

class run_report;

// Checks every file matching pattern in name order (a folder: every file in it), adds each
// to run and returns the run's exit letter so far. Names are shown with the folder of the
// pattern. A pattern with '*' or '?' leaves out the run's own outputs (the message text file,
// standard output), the file "dbg" of the current folder and message files of earlier runs
// of this program; a name without them is always checked. A pattern that matches nothing
// (else) gets "File %s NOT found!". With require_rsa a good CRC signature does not pass:
// its verdict line reads "type: CRC, not accepted: RSA signature required!" and its letter
// is "C".
int test_file(const char* pattern, run_report& run, const run_options& options = {});

}  // namespace vali
