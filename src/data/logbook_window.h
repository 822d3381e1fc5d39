// Interactive logbook window of DATA-KVT: the logbook (faidata, flt) in a scrolling table;
// the pilot marks flights with Ins and downloads them with F2 (data/flight_download.h).
#pragma once

#include <cstdint>

// The interactive logbook window. Returns when the pilot presses Esc in the list. Needs at
// least one flight in faidata (flt >= 1).
void menu_logger();

// Writes the flight line of logbook entry at the cursor in the current attribute (70
// characters), or 64 blanks for a negative entry.
void print_dirfai(int32_t entry);
