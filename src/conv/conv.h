// CONV-KVT: converts the binary flight files matching a pattern into IGC files beside them.
#pragma once

#include "common/run_outputs.h"

namespace conv {

// One run of the program, which main owns: the IGC files it has written, with the flight
// file each came from (a later match whose IGC name reaches one of them, as A.1.KVT and
// A.2.KVT both give A.IGC, is not written), and --summary.
struct conversion_run {
  run_outputs written;
  bool summary = false;  // a line with the flight's figures after each converted file
};

// The program: banner on standard output, usage lines without arguments, otherwise every
// pattern of the command line converted (see split_arguments for the switches, "--" and the
// message text file, which begins with report_head). --help and --version (as whole
// arguments) print to stdout and end. Returns 0 when every match of every pattern was
// converted, 1 otherwise.
int main(int argc, char** argv);

// Converts every binary flight file matching the pattern (a folder: every file in it),
// writing the messages to filout, which name each file with the folder of the pattern.
// Each IGC file is written to a temporary file beside it and replaces the destination only
// when complete. Returns false when nothing matches or any match failed: not a binary
// flight file (recognised by content), an IGC file that could not be created or written
// (the destination then keeps what it held), or a flight file cut short (its IGC file holds
// what the file holds, and a warning says so), an IGC name that reaches its own flight file,
// or one that this run has written already.
bool convert(const char* pattern, conversion_run& run);

}  // namespace conv
