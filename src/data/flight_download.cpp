/*
 * Carries one flight from the recorder into a file and, if wanted, on into IGC text.
 * download_flight settles the name with the pilot, opens the file, fetches the memory layout, then
 * calls download_range for one piece after another and download_check_block last. Every answer
 * lands in the link's one buffer, block, so a step must use it up before the next transfer
 * overwrites it. Results of 0 or below stop the work and travel up unchanged to the switch that
 * turns them into messages. The bar and block counters are globals that download_flight resets and
 * download_range advances.
 */
#include "data/flight_download.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "common/convert.h"
#include "common/file_offset.h"
#include "common/part_file.h"
#include "data/batch.h"
#include "data/link.h"
#include "data/logbook.h"
#include "data/logbook_window.h"
#include "data/naming.h"
#include "screen/console.h"
#include "screen/se.h"
#include "serial/cb.h"

MemInfo mem_info = {0, 8, 0x8000, 15};
float bar_size = 0;
float bar_begin = 0;
uint16_t flight_block = 1;
namespace {

using datamenu::Range;

constexpr int kTries = 3;

// The link draws its progress bars in the current window: column 3 of the row, 34 cells.
void draw_link_bar(uint8_t row, float fraction) { SE_HBar(3, row, 34, fraction); }

// Receives one download block with up to three tries; each try shows its attempt number
// through `announce`, asks with `command` and wakes the recorder afterwards.
template <typename Announce>
int receive_with_retries(uint8_t command, uint16_t count, uint8_t row, uint8_t show,
                         Announce announce) {
  // The result of the last try is what the caller sees, so three silent tries give kNothingCame
  // and a checksum error on the third gives kChecksumError.
  int result = kNothingCame;
  for (int t = 0; t < kTries; ++t) {
    announce(t);
    // Bytes left over from the wake-up or a failed try would be taken for the start of the new
    // answer.
    CB_RxClear();
    send_command(command);
    result = receive_block_bar(row, count, show ? bar_begin : 0.0f, show ? bar_size : 0.0f, show);
    // The wake-up clears only the serial input, so the received data stays in block for the
    // caller.
    wake_logger();
    if (result > 0) break;
  }
  return result;
}

bool write_all(FILE* file, const uint8_t* data, size_t count) {
  return std::fwrite(data, 1, count, file) == count;
}

// "path" without its last extension (from the last "." on), followed by ".IGC".
std::string igc_path(const char* path) {
  std::string igc = path;
  const size_t dot = igc.rfind('.');
  if (dot != std::string::npos) igc.erase(dot);
  return igc + ".IGC";
}

std::string upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Size of a file in bytes, 0 when it cannot be told.
int64_t file_size(FILE* file) {
  if (!file_seek(file, 0, SEEK_END)) return 0;
  const int64_t size = file_tell(file);
  // The caller reads the file from its beginning next, so the position must go back there.
  std::rewind(file);
  return size < 0 ? 0 : size;
}

}  // namespace

int read_mem_info(MemInfo* layout) {
  *layout = {0, 6, 0x8000, 15};
  start_syn();
  int result = kNoAck;
  if (ack_arrived()) {
    send_command(CMD_MEMINFO);
    result = receive_block_bar(4, 6, 0.0f, 0.0f, 0);
    if (result > 0) {
      layout->word0 = uint16_t(block[0] << 8 | block[1]);
      layout->first = block[2];
      layout->word3 = uint16_t(block[3] << 8 | block[4]);
      layout->last = block[5];
      result = 1;
    } else if (result == kNothingCame) {
      *layout = {0, 8, 0x8000, 15};
      result = 1;
    }
  }
  // start_syn switched the timer's keep-alive SYNs off; they come back on here on failure as well
  // as success.
  hotmode = 1;
  return result;
}

int select_range(const uint8_t descriptor[6]) {
  // send_block_bar sends from block, so the descriptor is copied there and whatever block held is
  // lost.
  std::memcpy(block, descriptor, 6);
  start_syn();
  int result = kNoAck;
  if (ack_arrived()) {
    send_command(CMD_SELECT);
    send_block_bar(4, 6, 0);
    wait_data();
    result = ack_arrived() ? 1 : kChecksumError;
  }
  hotmode = 1;
  return result;
}

int download_range(int32_t start, int32_t end, FILE* file) {
  uint8_t descriptor[6];
  datamenu::range_descriptor(Range{start, end}, mem_info, descriptor);
  int result = kNoAck;
  for (int t = 0; t < kTries; ++t)
    if ((result = select_range(descriptor)) == 1) break;
  if (result != 1) return result;

  wake_logger();
  if (!ack_arrived()) return kNoAck;
  result = receive_with_retries(CMD_SIZES, 32, 6, 0, [](int) {});
  if (result <= 0) return result;
  uint16_t sizes[datamenu::kMaxBlocks];
  // The sizes are copied out of block here because the first data block will overwrite them.
  const int blocks = datamenu::block_count(block, end - start, sizes);
  if (blocks < 0) return blocks;

  for (int n = 0; n < blocks; ++n) {
    result = receive_with_retries(uint8_t(CMD_BLOCK + n), sizes[n], 6, 1, [](int t) {
      SE_Printf(3, 4, "Downloading flight block: %2d/%d !", flight_block, t);
    });
    if (result <= 0) return result;
    // Only a block whose checksum held gets this far, so repeated tries leave no partial bytes in
    // the file.
    if (!write_all(file, block, sizes[n])) return kWriteError;
    bar_begin += sizes[n];
    ++flight_block;
    wake_logger();
  }
  return 1;
}

int download_check_block(FILE* file) {
  wake_logger();
  if (!ack_arrived()) return kNoAck;
  const int result = receive_with_retries(CMD_DECRYPT, 256, 6, 1, [](int t) {
    SE_Printf(3, 4, "Downloading check block: 1/%d !  ", t);
  });
  if (result <= 0) return result;
  if (!write_all(file, block, 256)) return kWriteError;
  return 256;
}

int download_flight(uint8_t index) {
  hotmode = 1;
  link_set_bar(draw_link_bar);
  char path[kPathSize];
  char name[kNameSize];
  const int may_write = name_logger(index, path, name);

  SE_WindowOpen(3, 3, 40, 12, 1, 2, "Reading flight recorder", 1008);
  SE_HBar(3, 6, 34, 0.0f);
  SE_Printf(3, 2, "Flight Recorder -> %s", name);
  if (name_taken(path, index)) {
    SE_WaitKeyMsg(3, 8, "Name already taken in this run!", 1001);
    SE_WindowClose();
    return 0;
  }
  if (!may_write) {
    if (!SE_WaitKeyMsgOK(3, 8, "File exists, overwrite? (Y/N)", 1001)) {
      SE_WindowClose();
      return kKeptExisting;
    }
    SE_Printf(3, 8, "                               ");
  }

  PartFile file(path);
  if (file.file() == nullptr) {
    SE_Error(3, 5, "File ERROR!", 9300);
    SE_WindowClose();
    return kWriteError;
  }

  int result = read_mem_info(&mem_info);
  if (result > 0) {
    int32_t start = 0;
    int32_t end = 0;
    if (!datamenu::flight_span(faidata[index], mem_info, &start, &end)) {
      result = kBrokenAnswer;
    } else {
      // A flight of 20000 bytes gives a scale of 20256: it is read as 8192, 8192 and 3616 bytes,
      // and the check block fills the bar from 20000 on.
      bar_size = float(end - start + 256);
      bar_begin = 0;
      flight_block = 1;
      for (const Range& range : datamenu::flight_ranges(start, end))
        if ((result = download_range(range.start, range.end, file.file())) <= 0) break;
      if (result > 0) result = download_check_block(file.file());
    }
  }
  hotmode = 1;
  // Buffered data may fail to reach the disk only at closing, so close runs in every case; its
  // failure does not replace an earlier error code.
  if (!file.close() && result > 0) result = kWriteError;
  if (result > 0 && !file.commit()) result = kWriteError;
  // A failed download is removed before the pilot is told; the destination keeps what it held.
  if (result <= 0) file.discard();

  switch (result) {
    case kNothingCame:
    case kNoAck:
      SE_WaitKeyMsg(3, 8, "No response from flight recorder!", 1003);
      break;
    case kChecksumError:
      SE_Printf(3, 8, "Checksum transfer ERROR!");
      SE_WaitKeyMsg(3, 9, "Flight not read OK!", 1002);
      break;
    case kBrokenAnswer:
      SE_Printf(3, 8, "Data transfer ERROR!");
      SE_WaitKeyMsg(3, 9, "Flight not read OK!", 1002);
      break;
    case kWriteError:
      SE_Printf(4, 8, "File write ERROR!");
      SE_WaitKeyMsg(3, 9, "Flight not read OK!", 1001);
      break;
    default:
      name_written(path, index);
      faidata[index][dirrec::kMark] = 0;
      SE_Printf(3, 8, "    Data transfer finished OK!");
      // The conversion opens path itself, so it has to follow the commit, and its failure does not
      // change the download's result.
      if (toigc) convert_to_igc(path, name);
      break;
  }
  SE_WindowClose();
  return result;
}

void convert_to_igc(const char* path, const char* name) {
  SE_WindowOpen(3, 3, 40, 7, 1, 2, "Converting", 0);
  const std::string igc = igc_path(path);
  const std::string shown = name;
  SE_Printf(3, 2, "%s -> %s.IGC", upper(shown).c_str(),
            upper(shown.substr(0, shown.find('.'))).c_str());

  FILE* in = std::fopen(path, "rb");
  if (in == nullptr) {
    SE_WaitKeyMsg(3, 4, "Can't open binary file!", 701);
  } else {
    // The bar shows the read position against the size of the binary file.
    const int64_t size = file_size(in);
    // The size is passed negated to arm show_bar. The lower bound 1 is there because 0 would not
    // arm it, and the upper bound keeps the value within int32_t.
    show_bar(-int32_t(std::clamp<int64_t>(size, 1, std::numeric_limits<int32_t>::max())));
    // Written beside the destination and renamed over it when whole: a link there is
    // replaced, never followed, and a failed conversion leaves what the destination held.
    PartFile out(igc.c_str(), /*durable=*/false);
    if (out.file() == nullptr) {
      SE_WaitKeyMsg(3, 4, "Can't open IGC file!", 700);
    } else {
      SE_HBar(3, 4, 34, 0.0f);
      convert_kvt2igc(in, out.file(), show_bar);
      // A full disk: no IGC file, and the pilot told in place of the bar.
      const bool written = !std::ferror(out.file()) && out.close();
      // When the writing failed, commit is not reached; the value of written then picks the
      // message.
      if (!written || !out.commit()) {
        SE_Printf(3, 4, "%34s", "");
        SE_WaitKeyMsg(3, 4, written ? "Can't open IGC file!" : "Can't write IGC file!", 700);
      }
    }
    std::fclose(in);
  }
  SE_WindowClose();
}

void show_bar(int32_t value) {
  static uint8_t countdown = 0;
  static float scale = 1.0f;
  if (value < 0) {
    scale = -float(value);
    countdown = 0;
    return;
  }
  // After a draw, 100 calls only count down, so calls 1, 102 and 203 draw; with a scale of 20000 a
  // value of 5000 fills a quarter.
  if (countdown == 0) {
    SE_HBar(3, 4, 34, float(value) / scale);
    countdown = 100;
  } else {
    --countdown;
  }
}
