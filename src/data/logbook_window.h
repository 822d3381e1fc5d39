// Interactive logbook window of DATA-KVT: the logbook in a scrolling table;
// the pilot marks flights with Ins or Space (+ marks all, - clears all), downloads them with F2
// (data/flight_download.h) and looks at a downloaded one with F3 (data/flight_window.h).
#pragma once

#include <cstdint>

#include "data/logbook.h"
#include "data/naming.h"
#include "data/settings.h"

// The interactive logbook window. Returns when the pilot presses Esc in the list, with the
// terminal given back, the status line on filout ended and, when downloads were tried, a line
// "Logbook window: 2 downloaded, 1 failed" after it. The status tells how the downloads
// started in the window went: kExitDone when none failed (none started included), kExitFatal
// when every one failed, else kExitMinor. Without a terminal it writes
// the reason on a line of its own and returns kExitFatal. Needs at least one flight in the
// logbook (flt >= 1), whose selection marks it sets. The downloads follow the settings, and
// check and add to the run's names.
int menu_logger(const data_settings& settings, logbook& book, taken_names& names);
