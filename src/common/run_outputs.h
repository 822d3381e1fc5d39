// The files a program has written in its run, so that one run never replaces an output of its
// own with another: two flight files whose names give one IGC name, two logbook flights of one
// short name. Files are told apart by identity, not by spelling, so "A.IGC" and "./A.IGC" (and
// on Windows "a.igc") are one file.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "os/file_identity.h"

class run_outputs {
 public:
  // Records that path names a file this run has just written from source (what it was made
  // from: a flight file's name, a logbook flight). A path that names no file is not recorded.
  void add(const char* path, std::string source);

  // The source of the file that path names when this run wrote it; nullptr when path names
  // no file or one this run did not write. Valid until the next add().
  const std::string* source_of(const char* path) const;

 private:
  struct written {
    std::string path;  // the name it was written under
    std::string source;
  };
  using entries = std::multimap<uint64_t, written>;  // by the file's number (index_of_file)

  // The entry of the file that path (whose number is index) names, or end().
  entries::const_iterator find(const char* path, uint64_t index) const;

  entries written_;
};
