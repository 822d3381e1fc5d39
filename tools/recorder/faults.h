// Faults the emulator injects into its answers: what they hit and what they do.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace recorder {

// What a fault does to the answer it hits.
enum class fault_kind {
  corrupt,  // the checksum byte of block `arg` (1-based, default 1) of the answer is wrong
  cut,      // the answer stops after `arg` bytes (default: half of its first block)
  silent,   // no answer at all
  refuse,   // 0xCE: the range is not acknowledged (other commands: as silent)
  delay,    // the answer starts `arg` ms late
  pause,    // the answer stops for `arg` ms after half of its first block
  endless,  // logbook only: the records come again and again, never the end record, until
            // the host sends a byte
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
// cut, silent, refuse, delay, pause, endless (logbook only); LIST like "1,3,5-7".
bool parse_fault(const std::string& text, fault* out, std::string* error);

// The name of a kind, and of a command (a command byte, SYN or ANY_BLOCK), for messages.
const char* kind_name(fault_kind k);
std::string command_name(int command);

// Parses all of s as an unsigned number in the given base, at most max, without a sign.
bool parse_number(const std::string& s, unsigned long max, unsigned long* out, int base = 10);

}  // namespace recorder
