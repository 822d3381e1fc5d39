// The emulator's command line: memory layout, sample flights, line, faults.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/wire.h"
#include "recorder/faults.h"

namespace recorder {

enum class sample_style { crc, rsa, mixed, none };

struct options {
  uint8_t first_page = 8;
  uint8_t last_page = 15;
  int start_page = -1;  // where the first flight begins; -1: first page
  uint16_t start_offset = 0;
  uint32_t block_size = kMaxBlockData;
  long baud = -1;             // -1: the speed the host set on the line; 0: unpaced
  std::string device;         // empty: open a pseudo-terminal
  std::string recorder_type;  // logbook type text; empty: from the flight, else "KVT"
  std::vector<fault> faults;
  int verbose = 0;
  std::vector<std::string> files;
  unsigned flights = 0;  // generated sample flights
  sample_style style = sample_style::mixed;
  uint32_t flight_seconds = 1200;
  int key_id = -1;        // RSA key of the test set; negative: the built-in key
  std::string keys_path;  // private key file; empty: the test set
};

// What the command line asks for.
enum class command {
  run,
  help,     // --help
  version,  // --version
  bad,      // an error, described in *error
};

// Parses the command line (without argv[0]).
command parse_args(const std::vector<std::string>& args, options* o, std::string* error);

// The --help text.
std::string usage();

}  // namespace recorder
