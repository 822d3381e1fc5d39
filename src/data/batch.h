// Reading the logbook and the batch download.
//
// read_logger connects to the recorder, reads its flight list into the logbook and then
// either opens the interactive logbook window (menu_logger) or downloads in batch mode,
// writing one binary flight file per flight and, when the settings' toigc is set, an IGC file
// beside it. All messages go to filout.
#pragma once

#include <cstdint>

#include "data/logbook.h"
#include "data/naming.h"
#include "data/settings.h"

// Exit status of DATA-KVT: everything asked for was done (an empty selection included), some
// flights or conversions failed while others worked, or a fatal error (no port, no answer,
// nothing could be downloaded).
constexpr int kExitDone = 0;
constexpr int kExitMinor = 4;
constexpr int kExitFatal = 16;

// Connects, reads the logbook into book (empty when called) and dispatches by the settings'
// download_mode. Allocates the link's block buffer for its own run and frees it before it
// returns. Without a terminal on standard input the wait for the connection and for each logbook
// record ends after recorder_silence_ms() (data/keyboard.h) of silence. The list is read up to
// kMaxLogbookRecords flights (data/logbook.h); one more ends it with "Error reading list!",
// as a record that does not arrive whole does. A batch run ends with the line
// "N flights: D downloaded, A already here, F failed" (groups that are 0 left out).
// Returns the exit status: kExitFatal when the recorder never answered (or sent no record at
// all before falling silent) or no chosen flight could be downloaded while some failed;
// kExitMinor when some flight was not downloaded (refused, failed, a name this run had
// written already), a conversion failed or the list broke off; else kExitDone, also when
// flights were already there from an earlier run. The interactive window gives the status of
// its downloads (menu_logger).
int read_logger(const data_settings& settings, logbook& book);

// What a batch run has come to, for its closing line and the exit status, and the files it
// has written its flights to. read_logger owns the run of one program.
struct download_run {
  int chosen = 0;        // flights the selection chose
  int downloaded = 0;    // flights written whole
  int already_here = 0;  // flights whose file was there before the run (without -o)
  int failed = 0;        // flights not written: refused, not delivered, not writable, a name
                         // this run had written already
  int minor = 0;         // failed conversions, a broken list
  taken_names names;
};

// Batch download of the flight at that index of the logbook, with conversion when the
// settings' toigc is set, counted in run. Every flight ends with a line that tells its outcome, a
// range the recorder does not select included. The name comes from name_logger with the run's
// names: a short name held by another flight's file or written in this run for another flight moves
// on to the next flight-of-the-day character. A flight whose -n name this run has written for
// another flight is not downloaded ("Name already taken in this run!"), with or without -o;
// one whose file is there from before (this flight by its content, or a file that is no
// flight file) is skipped ("Flight exists already!"). After a download that
// left no file nothing is converted. True when the flight was downloaded.
bool nsdc_logger(const data_settings& settings, const logbook& book, int index, download_run& run);

namespace data {
// Converts the binary flight file path into the IGC file beside it (extension ".IGC"),
// written whole or not at all (a temporary file renamed over the destination). Returns true
// when the IGC file holds the whole flight; false when the file is no binary flight file,
// the IGC name reaches the flight file itself (" Skipped: ... would overwrite its own
// input"), the IGC file could not be written (the destination keeps what it held), or the
// flight file is cut short (converted as far as it goes, with a warning).
bool convert(const char* path);
}  // namespace data
