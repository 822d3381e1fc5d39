// DATA-KVT: the command line, the settings report and the start of the download.
#pragma once

#include <cstdint>

#include "data/settings.h"

namespace data {
// Runs the program: banner, switches, message text file, download folder, port, settings
// report, read_logger. Returns the exit status: read_logger's (kExitDone, kExitMinor,
// kExitFatal of data/batch.h), kExitFatal when a switch is bad, the download folder cannot be
// made or written (make_download_folder) or the port cannot be opened, kExitDone after the
// help text. --help and --version (as
// whole arguments) print to stdout and end before anything else is done.
int main(int argc, char** argv);
// What the command line asks for: a run, the help text only, or nothing because a switch
// cannot be honoured.
enum class switches { run, help, bad };
// Reads the arguments into settings (comport, comdevice, comspeed, toigc, overwrite,
// download_mode, download_date, download_path, download_name) and *textfile (the message
// text file argument, or nullptr). A -p value that is neither a port number the platform
// maps nor a device (data/port_switch.h), a -b speed outside the five, a -s value that is no
// real day DDMMYY and an unknown switch each print "Bad switch X: what is accepted" to
// filout (an unknown switch after "UNKNOWN SWITCH: X!" and the help text, and it ends the
// reading). Returns switches::bad when any switch was bad; switches::help when -h or -? printed
// the help text; else switches::run.
switches read_switches(int argc, char** argv, data_settings& settings, const char** textfile);
// Prints the help text to filout.
void help();
}  // namespace data

// The screen library's key-poll hook; this program has nothing to do there.
void AplicationHot();
