// Converting a binary flight file into an IGC file, with everything around the conversion
// engine (convert/convert.h) that a program needs: the input opened and recognised, an IGC
// name that would overwrite its own input refused, the IGC file written into a temporary
// file beside its destination and renamed over it only when complete (a symbolic link at the
// destination is replaced, never followed, and a failure leaves what the destination held),
// and a flight file that is cut short told apart. Every program maps the outcome to its own
// messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "convert/convert.h"
#include "os/part_file.h"

// What became of one conversion.
enum class conversion : uint8_t {
  converted,        // the IGC file holds the whole flight
  no_input,         // the flight file cannot be opened
  not_flight_file,  // it is no binary flight file (recognised by its content)
  same_file,        // the IGC name reaches the flight file itself: converting would destroy it
  cannot_write,     // the IGC file cannot be made, or not put in place
  write_failed,     // writing it failed (a full disk); the destination keeps what it held
  cut_short,        // the flight file ends before its end record: its IGC file holds what the
                    // file holds
};

// What the flight file must be before it is converted.
enum class flight_check : uint8_t {
  content,        // a binary flight file by its content
  as_downloaded,  // anything: a file the program has just downloaded is converted as it came
};

// One conversion in steps, for a program that says something between them; each step is
// taken only after the one before it succeeded, and false means outcome() tells the failure.
class flight_conversion {
 public:
  // Opens the flight file for binary reading (no_input) and, with flight_check::content,
  // checks that it is one (not_flight_file).
  bool open(const char* in_path, flight_check check = flight_check::content);
  // The open flight file, at its start until write(); the caller may read it again after.
  FILE* input() const { return in_.get(); }
  // Refuses an IGC name that reaches the flight file (same_file).
  bool check_output(const char* out_path);
  // Makes the IGC file's temporary file beside out_path (cannot_write).
  bool create(const char* out_path);
  // Converts into it (progress may be null) and puts it in place: write_failed when the
  // data did not all reach the file, cannot_write when the rename fails, cut_short or
  // converted when the IGC file is in place.
  conversion write(progress_fn progress = nullptr);

  // The failure of the step that returned false; converted after a whole conversion.
  conversion outcome() const { return outcome_; }

 private:
  bool fail(conversion why) {
    outcome_ = why;
    return false;
  }

  std::unique_ptr<FILE, int (*)(FILE*)> in_{nullptr, std::fclose};
  std::unique_ptr<part_file> out_;
  conversion outcome_ = conversion::converted;
};

// The whole conversion of in_path into out_path at once.
conversion convert_file(const char* in_path, const char* out_path,
                        flight_check check = flight_check::content, progress_fn progress = nullptr);
