// Reading the logbook and the batch download of flights into binary flight files.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "common/convert.h"
#include "common/filout.h"
#include "common/output_file.h"
#include "data/keyboard.h"
#include "data/link.h"
#include "data/logbook.h"
#include "data/naming.h"
#include "data/part_file.h"
#include "serial/cb.h"

namespace {

constexpr int kMaxBlocks = 16;           // block commands 0xE6 to 0xF5
constexpr unsigned kBlockLimit = 32768;  // data bytes that fit block

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void command(uint8_t cmd) {
  CB_Putc(STX);
  CB_Putc(cmd);
}

// True when a byte has arrived and it is ACK (the byte is taken).
bool acknowledged() { return CB_RxBuffData() != 0 && CB_Getc() == ACK; }

void say(const char* format, const char* path) {
  std::fprintf(filout, format, path);
  std::fflush(filout);
}

constexpr const char* kBlank = "\rDownloading %s:                                     ";
constexpr const char* kPrompt = "\rDownloading %s: ";

// Linear length of the range of a directory record when it does not wrap around the page
// ring, else -1 (then the length depends on the recorder's memory layout).
long range_length(const uint8_t* r) {
  const long start = (static_cast<long>(r[3]) << 8 | r[4]) * 32768L + (r[1] << 8 | r[2]);
  const long end = (static_cast<long>(r[7]) << 8 | r[8]) * 32768L + (r[5] << 8 | r[6]);
  return end >= start ? end - start : -1;
}

// read_flight with the length the directory record gives the flight (-1 unknown). A size
// list that fills all sixteen entries carries no end mark: the recorder may hold more than
// sixteen blocks can carry. Such a flight counts as complete only when the blocks add up to
// its known length; otherwise it did not fit and fails, rather than end as a truncated file
// reported as done (the interactive download reads any length in 8192-byte ranges).
int read_flight_checked(uint8_t* buffer, const char* path, long expected) {
  say(kBlank, path);
  PartFile part(path);
  if (part.file() == nullptr) {
    say("\rDownloading %s: Can NOT open file!\r\n", path);
    return 0;
  }

  say(kPrompt, path);
  start_syn();
  if (!acknowledged()) {
    say("\rDownloading %s: NO RESPONSE FROM INSTRUMENT\r\n", path);
    return 0;
  }

  CB_RxClear();
  command(CMD_SIZES);
  if (!receive_block(buffer, 32)) {
    say("\rDownloading %s: Error reading block sizes!\r\n", path);
    return 0;
  }
  unsigned size[kMaxBlocks];
  for (int n = 0; n < kMaxBlocks; ++n)
    size[n] = static_cast<unsigned>(buffer[2 * n]) << 8 | buffer[2 * n + 1];

  long total = 0;
  int n = 0;
  for (;; ++n) {
    say(kBlank, path);
    say(kPrompt, path);
    if (size[n] > kBlockLimit) {
      std::fprintf(filout, "\rDownloading %s: Error reading block %d!\r\n", path, n);
      return 0;
    }
    start_syn();
    CB_RxClear();
    command(static_cast<uint8_t>(CMD_BLOCK + n));
    if (!receive_block(buffer, static_cast<uint16_t>(size[n]))) {
      std::fprintf(filout, "\rDownloading %s: Error reading block %d!\r\n", path, n);
      return 0;
    }
    if (!part.write(buffer, size[n])) {
      std::fprintf(filout, "\rDownloading %s: Error writing block %d to file!\r\n", path, n);
      return 0;
    }
    total += size[n];
    CB_Putc(SYN);
    pause_ms(500);
    CB_Putc(SYN);
    pause_ms(500);
    if (n + 1 == kMaxBlocks || size[n + 1] == 0) break;
  }
  if (n + 1 == kMaxBlocks && (expected < 0 || total < expected)) {
    std::fprintf(filout, "\rDownloading %s: Error reading block %d!\r\n", path, kMaxBlocks);
    return 0;
  }

  start_syn();
  say(kBlank, path);
  say(kPrompt, path);
  if (acknowledged()) {
    CB_RxClear();
    command(CMD_DECRYPT);
    if (receive_block(buffer, 256) && !part.write(buffer, 256)) {
      say("\rDownloading %s: Error writing decrypt to file!\r\n", path);
      return 0;
    }
  }

  if (!part.close()) {
    say("\rDownloading %s: Error writing decrypt to file!\r\n", path);
    return 0;
  }
  if (!part.commit()) {
    say("\rDownloading %s: Can NOT open file!\r\n", path);
    return 0;
  }
  say("\rDownloading %s: Finished OK!                                  \r\n", path);
  return 1;
}

}  // namespace

int read_flight(uint8_t* buffer, const char* path) { return read_flight_checked(buffer, path, -1); }

int nsdc_logger(uint8_t index) {
  const uint8_t* r = faidata[index];
  uint8_t descriptor[6] = {r[2], r[1], r[4], r[6], r[5], r[8]};
  if (!select_flight(descriptor)) return 0;

  char path[kPathSize];
  char name[kNameSize];
  if (!name_logger(index, path, name)) {
    say("\rDownloading %s: Flight exists already!              \r\n", path);
    hotmode = 1;
    return 0;
  }
  const int done = read_flight_checked(block, path, range_length(r));
  hotmode = 1;
  if (toigc) data::convert(path);
  return done;
}

namespace data {

void convert(const char* path) {
  std::string igc(path);
  const size_t dot = igc.rfind('.');
  if (dot != std::string::npos) igc.resize(dot);
  igc += ".IGC";
  std::fprintf(filout, "Converting to IGC format: %s\r\n", igc.c_str());
  FILE* in = std::fopen(path, "rb");
  if (in == nullptr) {
    std::fprintf(filout, " Can't open %s\r\n", path);
    return;
  }
  if (FILE* out = std::fopen(igc.c_str(), "wb")) {
    convert_kvt2igc(in, out, nullptr);
    // A full disk: the cut-off IGC file is removed and not left to look converted.
    if (!close_output(out, igc.c_str())) std::fprintf(filout, " Can't write %s\r\n", igc.c_str());
  } else {
    std::fprintf(filout, " Can't open %s\r\n", igc.c_str());
  }
  std::fclose(in);
}

}  // namespace data

void read_logger() {
  std::fprintf(filout, "\r\nReading:");
  block = static_cast<uint8_t*>(std::malloc(BLOCK_SIZE));
  if (block == nullptr) {
    std::fprintf(filout, "\rReading: Not enough memory\r\n");
    return;
  }
  struct BlockOwner {
    ~BlockOwner() {
      std::free(block);
      block = nullptr;
    }
  } owner;

  hotmode = 1;
  std::fprintf(filout, "\rReading: Waiting for connection!  ");
  std::fflush(filout);
  {
    KeyWait keys;
    bool connected = false;
    while (!connected && !key_pressed()) {
      if (CB_RxBuffData() == 0) {
        pause_ms(1);
      } else if (CB_Getc() == ACK) {
        connected = true;
      }
    }
    if (!connected) {
      std::fprintf(filout, "\rReading: NO RESPONSE FROM FLIGHT RECORDER!    \r\n");
      key_take();
      return;
    }

    hotmode = 0;
    std::fprintf(filout, "\rReading: Connection established!  ");
    std::fprintf(filout, "\r\nSearching ...");
    start_syn();
    CB_RxClear();
    command(CMD_LOGBOOK);
    for (;;) {
      std::fprintf(filout, "\rDownloading list: ");
      std::fflush(filout);
      while (CB_RxBuffData() == 0 && !key_pressed()) pause_ms(1);
      if (!receive_block(block, dirrec::kSize)) {
        std::fprintf(filout, "\rDownloading list: Error reading list!\r\n");
        break;
      }
      if (block[0] == 0) break;
      store_record(block);
    }
  }

  if (flt == 0) {
    std::fprintf(filout, "\rDownloading list: Flight recorder is EMPTY!      \r\n");
    hotmode = 0;
    return;
  }

  hotmode = 1;
  switch (download_mode) {
    case 0:
      menu_logger();
      break;
    case 1:
      for (int i = 0; i < flt; ++i) nsdc_logger(static_cast<uint8_t>(i));
      break;
    case 2:
      nsdc_logger(0);
      break;
    case 3: {
      const size_t n = std::strlen(download_date);
      for (int i = 0; i < flt; ++i) {
        if (std::strncmp(reinterpret_cast<const char*>(faidata[i] + dirrec::kDate), download_date,
                         n) == 0) {
          nsdc_logger(static_cast<uint8_t>(i));
        }
      }
      break;
    }
    default:
      break;
  }
  hotmode = 0;
}
