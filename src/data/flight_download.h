// Interactive flight download of DATA-KVT: the download window.
//
// Every download is download_flight: it asks the recorder for its memory layout, reads the
// flight's memory range in pieces of 8192 bytes (the steps of data/download_steps.h, every
// command tried up to three times), insists on the decrypt table at the end and converts the
// file to IGC text in a second window with a progress bar (data/igc_window.h).
//
// A download is written to a temporary file beside the destination, which replaces the
// destination only when the flight and its decrypt table are complete; a failed download
// leaves an earlier file of the same name untouched. Everything the recorder sends is treated
// as outside input: block sizes, page numbers and the memory layout are checked before they
// size a transfer or a loop.
#pragma once

#include <cstdint>

#include "data/logbook.h"
#include "data/naming.h"
#include "data/settings.h"

// What download_flight came to.
enum class download_outcome : uint8_t {
  downloaded,     // the flight is in its file
  kept_existing,  // the pilot declined to replace the file that is there
  failed,         // the name was taken in this run, the file could not be made, or a step of
                  // the download failed
};

// Downloads the flight at that index of the logbook in its own window ("Reading flight
// recorder") and, when the settings' toigc is set, converts it. Clears the flight's selection
// mark on success. Asks before replacing an existing file unless overwrite is set, and never
// writes a name this run has written for another flight (a short name moves on to the next
// flight-of-the-day character, name_logger; a -n name gets "Name already taken in this
// run!"), and adds the file to names; reports every failure in the window and waits for a
// key. Needs block (the link's buffer) and an open screen.
download_outcome download_flight(const data_settings& settings, logbook& book, int index,
                                 taken_names& names);
