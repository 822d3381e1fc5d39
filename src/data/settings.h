// DATA-KVT's settings from its command line, with their values at start: the serial port and
// its speed, the selection of a batch run, the conversion, and the name and folder of the
// downloaded files. read_switches (data/data_main.h) sets them; the modules of the program
// read them. A run, or a test, starts from the values at start with `settings = {}`.
#pragma once

#include <cstdint>

struct data_settings {
  // Serial port 1-3 (COM1-COM3 = /dev/ttyS0-2) from -p or a bare 1, 2 or 3.
  uint8_t comport = 1;
  // Device path from -p when it names a device instead of a number; empty = use comport.
  char comdevice[256] = "";
  // Line speed from -b: 2400, 4800, 9600, 19200 (default) or 38400.
  uint16_t comspeed = 19200;
  // Batch selection: 0 interactive, 1 all flights (-q), 2 last flight (-l), 3 flights of the
  // day download_date (-s).
  uint8_t download_mode = 0;
  // "DD.MM.YY" from -s; the records whose date text begins with it are downloaded.
  char download_date[9] = "";
  // Non-zero when downloaded flights are converted to IGC (-i clears it).
  uint8_t toigc = 1;
  // -n base name: at most 8 characters, no ".", no leading or trailing blanks; empty = none.
  char download_name[13] = "";
  // -d folder: at most 255 characters, no leading or trailing blanks; empty = current folder.
  char download_path[256] = "";
  // Non-zero when -o was given: existing flight files are replaced.
  uint8_t overwrite = 0;
};

extern data_settings settings;
