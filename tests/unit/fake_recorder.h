// A recorder for DATA-KVT's download tests, played on the far side of an in-memory line
// (memory_line.h): it answers the wake-up, serves a logbook, the block sizes and data blocks
// of a selected range and the decrypt table, and injects the faults a test asks for.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "link/directory_record.h"
#include "link/wire.h"
#include "memory_line.h"
#include "unit/data_records.h"

// Plays the recorder on the far side of the line: every byte the host sends is handed to
// on_byte, which answers at once (the line delivers as fast as the host takes).
struct FakeRecorder {
  using Bytes = data_records::Bytes;

  std::vector<Bytes> records;
  std::vector<uint16_t> sizes = std::vector<uint16_t>(16, 0);
  int corrupt_block = -1;   // this data block goes out with a wrong checksum
  int corrupt_answer = -1;  // this data block answer of the run (0: the first) likewise
  int corrupt_record = -1;  // this directory record goes out with a wrong checksum
  bool silent_after_select = false;
  bool no_decrypt = false;
  Bytes refused;  // a descriptor that is not acknowledged
  // Sizes of the ranges selected after the first, in turn (the first range has `sizes`).
  std::vector<std::vector<uint16_t>> later_sizes;

  Bytes block_data(size_t n) const {
    Bytes b(sizes[n]);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(n * 31 + i * 7 + (i >> 8));
    return b;
  }
  Bytes decrypt() const {
    Bytes b(256);
    for (size_t i = 0; i < 256; ++i) b[i] = static_cast<uint8_t>(255 - i);
    return b;
  }

  std::vector<uint8_t> commands() {
    std::lock_guard<std::mutex> lock(mu);
    return seen_commands;
  }
  std::vector<Bytes> descriptors() {
    std::lock_guard<std::mutex> lock(mu);
    return seen_descriptors;
  }

  // Takes one byte from the host: SYN, or STX and a command with what follows it. Called by
  // the host's thread or the keep-alive timer's, one at a time.
  void on_byte(uint8_t b, memory_line& line) {
    std::lock_guard<std::mutex> lock(mu);
    switch (expect) {
      case next_byte::any:
        if (b == SYN && !silent) line.answer({ACK});
        if (b == STX) expect = next_byte::command;
        break;
      case next_byte::command:
        expect = next_byte::any;
        command(b, line);
        break;
      case next_byte::descriptor:
        descriptor.push_back(b);
        if (descriptor.size() == kDescriptorLength + 1) {  // and its checksum
          expect = next_byte::any;
          descriptor.pop_back();
          selected(line);
        }
        break;
    }
  }

 private:
  void send_block(memory_line& line, Bytes b, bool corrupt) {
    b = data_records::with_checksum(std::move(b));
    if (corrupt) b.back() ^= 0x5A;
    line.answer(b);
  }
  void command(uint8_t cmd, memory_line& line) {
    seen_commands.push_back(cmd);
    if (cmd == CMD_LOGBOOK) {
      for (size_t i = 0; i < records.size(); ++i)
        send_block(line, records[i], static_cast<int>(i) == corrupt_record);
      send_block(line, Bytes(dirrec::kSize, 0), false);
    } else if (cmd == CMD_SELECT) {
      descriptor.clear();
      expect = next_byte::descriptor;
    } else if (cmd == CMD_SIZES) {
      Bytes s;
      for (uint16_t v : sizes) {
        s.push_back(static_cast<uint8_t>(v >> 8));
        s.push_back(static_cast<uint8_t>(v));
      }
      send_block(line, s, false);
    } else if (cmd >= CMD_BLOCK && cmd < CMD_BLOCK + 16) {
      send_block(line, block_data(static_cast<size_t>(cmd - CMD_BLOCK)),
                 cmd - CMD_BLOCK == corrupt_block || answers++ == corrupt_answer);
    } else if (cmd == CMD_DECRYPT && !no_decrypt) {
      send_block(line, decrypt(), false);
    }
  }
  void selected(memory_line& line) {
    seen_descriptors.push_back(descriptor);
    if (seen_descriptors.size() > 1 && !later_sizes.empty()) {
      sizes = later_sizes.front();
      later_sizes.erase(later_sizes.begin());
    }
    if (descriptor != refused) {
      line.answer({ACK});
      silent = silent_after_select;
    }
  }

  enum class next_byte { any, command, descriptor };
  std::mutex mu;  // the host's and the timer's bytes come from two threads
  next_byte expect = next_byte::any;
  Bytes descriptor;
  bool silent = false;
  std::vector<uint8_t> seen_commands;
  std::vector<Bytes> seen_descriptors;
  int answers = 0;
};
