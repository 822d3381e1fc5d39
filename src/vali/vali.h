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

// The program: banner on standard output, usage with no argument (returns 0), messages to
// filout (standard output or the message text file), every pattern checked with test_file.
// Returns the exit letter of the last file handled. --help and --version (as whole
// arguments) print to stdout, check nothing and return 0; --require-rsa (a whole argument)
// refuses CRC signatures. The dump file "dbg" is decided on once for the run: when it is an
// IGC file or a signed binary flight file, no check of the run writes it.
int vali_main(int argc, char** argv);

// Checks every file matching pattern in name order and returns the exit letter of the last
// one handled; letter is returned unchanged when no match could be opened. "D" when nothing
// matches. With require_rsa a good CRC signature does not pass: its verdict line reads
// "type: CRC, not accepted: RSA signature required!" and its letter is "C".
int test_file(const char* pattern, int letter = kExitUnknown, bool require_rsa = false);

}  // namespace vali
