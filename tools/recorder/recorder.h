// kvt-recorder, the program: the recorder emulator on a line of its own.
#pragma once

namespace recorder {

// The program: parses args, builds the flights, opens the line, prints its device path as
// the first line of standard output and serves until SIGINT or SIGTERM. Returns the exit
// status.
int run(int argc, char** argv);

}  // namespace recorder
