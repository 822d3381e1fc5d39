// An output file in progress (a downloaded flight, a converted IGC file): it is written into
// a temporary file beside its destination and replaces the destination only when it is
// complete, so that a failed or interrupted run leaves whatever file of that name was there
// before. The rename replaces a symbolic link at the destination; it never writes through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class part_file {
 public:
  // Creates the temporary file ".kvtXXXXXX" (mkstemp) in the destination's folder with the
  // rights of any new file (0666 less the umask) and opens it for binary writing. Its name is
  // short and fixed in length, so that a destination whose name is as long as the file system
  // allows still gets one; the leading dot keeps it out of the programs' pattern matches.
  // file() is null when it could not be made (missing folder, no rights ...; see error()).
  // Until commit() or the end of the object, the program's exit and the ending signals of
  // run_at_exit_and_signals remove the temporary file; the signal then takes the course it
  // had before (an ignored signal leaves the file alone). One output at a time: the
  // handlers watch the newest.
  // durable: close() also flushes the data to the device (fsync), for files that cannot be
  // made again (a download); an IGC file can be converted again and skips it.
  explicit part_file(const char* destination, bool durable = true);
  // Closes and removes a temporary file that was not committed.
  ~part_file();
  part_file(const part_file&) = delete;
  part_file& operator=(const part_file&) = delete;

  // The open temporary file; null before a successful creation and after close().
  FILE* file() const { return file_; }
  // The temporary file's path; empty when there is none (not made, committed, discarded).
  const std::string& temporary() const { return temporary_; }
  // The system's error number of the last failed creation or rename (errno), 0 when there
  // was none or the failure had no number (a write or close that failed before the rename).
  int error() const { return error_; }

  // Appends n bytes; false when they could not all be written (commit() then refuses).
  bool write(const uint8_t* data, size_t n);

  // Flushes the data (to the device when durable) and closes the file; false when that fails
  // (a full disk may show only here). True when the file is closed already.
  bool close();

  // Closes the file if still open and renames it over the destination. False when a write
  // or the close failed or the rename fails; the temporary file then stays until discard()
  // or the object's end.
  bool commit();

  // Closes and removes the temporary file now; the destination stays as it was.
  void discard();

 private:
  std::string destination_;
  std::string temporary_;
  FILE* file_ = nullptr;
  int fd_ = -1;  // file_'s descriptor (a test's counted stream has no fileno)
  bool durable_ = true;
  bool failed_ = false;  // a write or the close failed: the data is not whole
  int error_ = 0;
};
