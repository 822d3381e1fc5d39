// CONV-KVT: converts the binary flight files matching a pattern into IGC files beside them.
#pragma once

namespace conv {

// The program: banner on standard output, usage lines without arguments, otherwise every
// pattern of the command line converted (see split_arguments for the message text file).
// Returns 0, or 1 when an IGC file could not be created or written.
int main(int argc, char** argv);

// Converts every file matching the pattern, writing the messages to filout. Returns false
// when an IGC file could not be created or fully written (such a partial file is removed).
bool convert(const char* pattern);

}  // namespace conv
