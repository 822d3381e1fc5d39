// The flight window of DATA-KVT's logbook (F3 on a flight whose binary file is in the download
// folder): take-off, landing, duration, the highest altitudes, the altitude gain, the distance
// flown and the farthest point (convert/flight_summary.h), over a barogram of the whole
// recording with a time axis.
#pragma once

#include <string>
#include <vector>

#include "convert/flight_summary.h"

// A barogram in code page 437 cells: each column of the profile is a bar of full blocks from
// its lowest to its highest altitude, with a lower half block where the bar ends in the lower
// half of a cell and an upper half block where it begins in the upper half, so that every cell
// carries two levels. The chart spans the flight's lowest to its highest altitude, so the
// ground shows; the lowest still shows as a half block; a column without fixes stays blank.
struct barogram {
  int low = 0;   // metres at the chart's bottom edge (a multiple of 100 below the lowest)
  int high = 0;  // metres at its top edge (a multiple of 100, at least low + 100)
  std::vector<std::string> rows;  // top row first, one cell per profile column
  std::string axis;               // the time axis: 0xC4, with 0xC1 under each tick
  std::string labels;             // "HH:MM" of the ticks, each beginning under its tick
};

// Draws the profile as a chart of `rows` cell rows. Ticks stand at whole multiples of a step
// (1 minute to 24 hours) chosen so that ticks are at least 8 columns apart; a label that
// would run into the one before or past the end is left out.
barogram draw_barogram(const altitude_profile& profile, int rows);

// Opens the flight window for the binary flight file at path, with "Flight <number>: <name>"
// as its title, and keeps it open until Esc. A file that cannot be read or is no binary
// flight file is named in the window instead. Needs an open screen (screen/se.h).
void show_flight(const char* path, const char* name, int number);
