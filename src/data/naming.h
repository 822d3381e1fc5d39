// File names for downloaded flights.
//
// By default the IGC short name YMDCXXXF.EXT from the directory record; with -n the user's
// base name. The extension follows the recorder type: PMW, WUZ or KVT.
#pragma once

#include <cstdint>
#include <string>

#include "common/run_outputs.h"
#include "data/settings.h"

constexpr int kNameSize = 13;   // buffer size for a file name (8.3 plus terminator)
constexpr int kPathSize = 270;  // buffer size for a path (folder, "/", name, terminator)

class taken_names;

// What the name of a flight holds (flight_name).
enum class name_state : uint8_t {
  free,         // no file of that name (nor, when converting, an IGC file of its name)
  this_flight,  // the binary flight file of this very flight is there: already here
  other_file,   // a file that is no flight file of the logbook (or the IGC file) is there
};

// Builds the file name and the path of the flight of the directory record, the one at that
// index of the logbook, under the settings' -n name, -d folder and conversion, into the
// caller's buffers (at least kPathSize and kNameSize bytes). Only the digit table and the
// extension table turn recorder text into name characters; a value outside the digit table
// gives '_'. A file at the name counts as this flight only by its content: the date, serial
// and flight number of its first records and its length (the record's memory range, with
// or without the decrypt table) are the record's. A short name that another flight's file
// holds, or that names (when given) has taken for another flight of this run, gives way to
// the next flight-of-the-day character (after the flight's own, 1-9 then A-Z, round), so
// that flights that map to one short name (ten years apart) each get a name of their own.
// A -n name is never changed. A file that is no binary flight file, and when flights are
// converted (toigc) an IGC file of the name (igc_path_of), are kept like a file of another
// flight under a -n name: other_file.
name_state flight_name(const data_settings& settings, const uint8_t* record, int index, char* path,
                       char* name, const taken_names* names = nullptr);

// flight_name, as the downloads ask it: true when the path may be written (overwrite set, or
// the name is free); false when the file there is this flight or a file to keep.
bool name_logger(const data_settings& settings, const uint8_t* record, int index, char* path,
                 char* name, const taken_names* names = nullptr);

// The IGC file beside the binary flight file path: the path without its last extension (from
// the last "." on; a path without one stays whole), followed by ".IGC".
std::string igc_path_of(const char* path);

// The files a run of DATA-KVT has written its flights to, so that one run never writes two
// logbook flights to one file (with or without -o). A run (read_logger) owns one; a new one
// has no name taken.
class taken_names {
 public:
  // Whether this run already wrote another logbook flight than the one at index to the file
  // that path names: then that file is not written again.
  bool taken(const char* path, int index) const;
  // Records that the flight at index was written to path in this run.
  void add(const char* path, int index);

 private:
  run_outputs written_;
};

// Makes the download folder (download_path, or the current folder when it is empty) ready
// before the recorder is called: a folder that does not exist is created with its parents,
// and a file is made in it and removed again, so that a folder that cannot be written is
// known at once. False when it cannot be created or written; *problem then names the folder
// and the system's reason ("Can NOT create download folder F: Permission denied").
bool make_download_folder(const data_settings& settings, std::string* problem);
