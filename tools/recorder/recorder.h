// kvt-recorder: the flight recorder's side of the serial link, for testing downloads without
// hardware. It holds flights in a memory of 32768-byte pages, keeps a logbook of them, and
// answers the host's wake-up and commands (logbook, range selection, block sizes, data
// blocks, decrypt table, memory layout) with checksummed blocks, optionally paced at a baud
// rate and with faults injected per command and per occurrence.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace recorder {

constexpr uint32_t PAGE_SIZE = 32768;
constexpr size_t DIRECTORY_RECORD_SIZE = 95;
constexpr uint32_t MAX_BLOCK = 32768;

// One flight as the recorder keeps it: the record stream up to and including the end
// record (what lies in memory) and the decrypt table it sends on request.
struct flight_image {
  std::vector<uint8_t> stream;
  std::array<uint8_t, 256> decrypt{};
  std::string origin;  // file name or "sample N", for messages
};

// Splits a binary flight file (record stream, then the 256-byte decrypt table) into an
// image. Fails with a message when the file is too short or lacks the file magic.
bool split_flight_file(const std::vector<uint8_t>& file, const std::string& origin,
                       flight_image* out, std::string* error);

// The logbook facts of a flight, read from its record stream.
struct flight_facts {
  std::string date = "01.01.00";  // DD.MM.YY from the date record
  int32_t takeoff = 0;            // time of the first fix, seconds of the day
  int32_t landing = 0;            // time of the last fix
  std::string pilot;              // header record or "HFPLTPILOT:" text line
  std::string recorder_type;      // "HFFTYFRTYPE:" text line, empty when absent
  uint16_t serial = 0;            // identity record digits
  uint16_t flight_of_day = 1;     // start record byte 8
};
flight_facts read_facts(const flight_image& flight);

// What a fault does to the answer it hits.
enum class fault_kind {
  corrupt,  // the checksum byte of block `arg` (1-based, default 1) of the answer is wrong
  cut,      // the answer stops after `arg` bytes (default: half of its first block)
  silent,   // no answer at all
  refuse,   // 0xCE: the range is not acknowledged (other commands: as silent)
  delay,    // the answer starts `arg` ms late
  pause,    // the answer stops for `arg` ms after half of its first block
};

// A fault for one command. command is the command byte, SYN for the wake-up answer, or
// ANY_BLOCK for every data block command 0xE6 to 0xF5. occurrences lists 1-based ranges of
// the command's uses that the fault hits (counted per fault); empty means every use.
constexpr int ANY_BLOCK = -1;
struct fault {
  int command = 0;
  fault_kind kind = fault_kind::silent;
  uint32_t arg = 0;
  bool has_arg = false;
  std::vector<std::pair<uint32_t, uint32_t>> occurrences;
  uint32_t seen = 0;  // uses of the command so far
};

// Parses "WHAT:KIND[=ARG][@LIST]": WHAT is syn, logbook/CD, select/CE, sizes/CC, block
// (any data block), E6..F5 (one data block), decrypt/CB or meminfo/D1; KIND one of corrupt,
// cut, silent, refuse, delay, pause; LIST like "1,3,5-7".
bool parse_fault(const std::string& text, fault* out, std::string* error);

enum class sample_style { crc, rsa, mixed, none };

struct options {
  uint8_t first_page = 8;
  uint8_t last_page = 15;
  int start_page = -1;  // where the first flight begins; -1: first page
  uint16_t start_offset = 0;
  uint32_t block_size = MAX_BLOCK;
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

// Parses the command line (without argv[0]). Returns 0 when the program should run,
// 1 when --help was asked for, 3 for --version, 2 on an error described in *error.
int parse_args(const std::vector<std::string>& args, options* o, std::string* error);

// The --help text.
std::string usage();

// The recorder: its memory, logbook and the command state machine.
class emulator {
 public:
  // Lays the flights out in memory one after another from the start address, wrapping from
  // the last page to the first. Fails when they do not fit or the options are inconsistent.
  bool load(const options& o, std::vector<flight_image> flights, std::string* error);

  // The 95-byte directory record of flight i (in memory order), as sent for 0xCD.
  std::array<uint8_t, DIRECTORY_RECORD_SIZE> directory_record(size_t i) const;
  size_t flight_count() const { return flights_.size(); }
  // Linear memory address (0 = first page, offset 0) where flight i begins.
  uint32_t flight_start(size_t i) const { return placed_[i]; }

  // Serves the line on fd (readable and writable) until stop becomes true. pace_fd is a
  // descriptor whose termios speed "auto" pacing follows (-1: the line's own device).
  void serve(int fd, int pace_fd, const std::atomic<bool>& stop);

  // One line of the memory map per flight, for the start-up report.
  std::vector<std::string> memory_map() const;

 private:
  struct answer;
  void handle_command(uint8_t command);
  void select(const uint8_t* payload);
  void respond(uint8_t command, answer a);
  fault* fault_for(uint8_t command);
  void emit(const uint8_t* data, size_t n);
  bool read_byte(uint8_t* b, int timeout_ms);
  void log(const std::string& line) const;
  uint32_t mem_size() const { return (last_ - first_ + 1u) * PAGE_SIZE; }

  options opt_;
  std::vector<flight_image> flights_;
  std::vector<flight_facts> facts_;
  std::vector<uint32_t> placed_;
  std::vector<uint8_t> memory_;
  uint8_t first_ = 8, last_ = 15;
  bool selected_ = false;
  uint32_t sel_start_ = 0, sel_length_ = 0;
  int fd_ = -1, pace_fd_ = -1;
  const std::atomic<bool>* stop_ = nullptr;
  std::chrono::steady_clock::time_point line_free_{};
};

// The program: parses args, builds the flights, opens the line, prints its device path as
// the first line of standard output and serves until SIGINT or SIGTERM. Returns the exit
// status.
int run(int argc, char** argv);

}  // namespace recorder
