// Interactive logbook window of DATA-KVT: the logbook (faidata, flt) in a scrolling table;
// the pilot marks flights with Ins or Space (+ marks all, - clears all), downloads them with F2
// (data/flight_download.h) and looks at a downloaded one with F3 (data/flight_window.h).
#pragma once

#include <cstdint>

#include "data/naming.h"

// The interactive logbook window. Returns when the pilot presses Esc in the list, with the
// terminal given back, the status line on filout ended and, when downloads were tried, a line
// "Logbook window: 2 downloaded, 1 failed" after it. The status tells how the downloads
// started in the window went: kExitDone when none failed (none started included), kExitFatal
// when every one failed, else kExitMinor. Without a terminal it writes
// the reason on a line of its own and returns kExitFatal. Needs at least one flight in faidata
// (flt >= 1). The downloads check and add to the run's names.
int menu_logger(taken_names& names);

// Writes the flight line of logbook entry at the cursor in the current attribute (70
// characters; a "*" follows the bracketed mark when the flight's binary file is in the
// download folder), or 64 blanks for a negative entry.
void print_dirfai(int32_t entry);
