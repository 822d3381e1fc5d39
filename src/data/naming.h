// File names for downloaded flights.
//
// By default the IGC short name YMDCXXXF.EXT from the directory record; with -n the user's
// base name. The extension follows the recorder type: PMW, WUZ or KVT.
#pragma once

#include <cstdint>

// -n base name: at most 8 characters, no ".", no leading or trailing blanks; empty = none.
extern char download_name[13];
// -d folder: at most 255 characters, no leading or trailing blanks; empty = current folder.
extern char download_path[256];
// Non-zero when -o was given: existing flight files are replaced.
extern uint8_t overwrite;

constexpr int kNameSize = 13;   // buffer size for a file name (8.3 plus terminator)
constexpr int kPathSize = 270;  // buffer size for a path (folder, "/", name, terminator)

// Builds the file name and the path of the flight at that index of faidata into the
// caller's buffers (at least kPathSize and kNameSize bytes). Only the digit table and the
// extension table turn recorder text into name characters; a value outside the digit table
// gives '_'. Returns 1 when the path may be written (no such file, or overwrite set) and 0
// when an ordinary file of that path exists and overwriting is off.
int name_logger(uint8_t index, char* path, char* name);
