// DATA-KVT's settings from its command line, with their values at start: the serial port and
// its speed, the selection of a batch run, the conversion, and the name and folder of the
// downloaded files. The program's main owns them, read_switches (data/data_main.h) fills them,
// and the functions that need them take them as an argument. A new data_settings holds the
// values at start.
#pragma once

#include <cstdint>

// What a run downloads: the logbook window (interactive), or in batch all flights (-q), the
// last flight (-l) or the flights of the day download_date (-s).
enum class download_mode : uint8_t { interactive, all_flights, last_flight, day };

struct data_settings {
  // Serial port 1-3 (COM1-COM3 = /dev/ttyS0-2) from -p or a bare 1, 2 or 3.
  uint8_t comport = 1;
  // Device path from -p when it names a device instead of a number; empty = use comport.
  char comdevice[256] = "";
  // Line speed from -b: 2400, 4800, 9600, 19200 (default) or 38400.
  uint16_t comspeed = 19200;
  // Batch selection, or the logbook window.
  ::download_mode download_mode = ::download_mode::interactive;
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
