// Reading the logbook and the batch download of flights into binary flight files.
#include "data/batch.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/filout.h"
#include "common/shown.h"
#include "convert/convert_file.h"
#include "data/keyboard.h"
#include "data/logbook.h"
#include "data/logbook_window.h"
#include "data/naming.h"
#include "format/record_walk.h"
#include "link/directory_record.h"
#include "link/protocol.h"
#include "link/wire.h"
#include "os/file_names.h"
#include "os/part_file.h"
#include "serial/cb.h"

namespace {

constexpr int kMaxBlocks = BLOCK_COUNT;  // block commands 0xE6 to 0xF5

// Messages name the path shown escaped: a name from -d or -n never moves the cursor.
void say(const char* format, const char* path) {
  std::fprintf(filout, format, shown(path).c_str());
  std::fflush(filout);
}

void say_block(const char* format, const char* path, int n) {
  std::fprintf(filout, format, shown(path).c_str(), n);
  std::fflush(filout);
}

// "N flights: D downloaded, A already here, F failed", the groups that are 0 left out.
void say_tally(const download_run& run) {
  std::string line = std::to_string(run.chosen) + " flights";
  const char* sep = ": ";
  auto group = [&](int n, const char* what) {
    if (n == 0) return;
    line += sep + std::to_string(n) + " " + what;
    sep = ", ";
  };
  group(run.downloaded, "downloaded");
  group(run.already_here, "already here");
  group(run.failed, "failed");
  std::fprintf(filout, "%s\r\n", line.c_str());
}

// "Can NOT open file!" with the system's reason, when it gave one.
void say_cannot_open(const char* path, int error) {
  if (error != 0) {
    std::fprintf(filout, "\rDownloading %s: Can NOT open file! (%s)\r\n", shown(path).c_str(),
                 std::strerror(error));
    std::fflush(filout);
  } else {
    say("\rDownloading %s: Can NOT open file!\r\n", path);
  }
}

bool file_left(const char* path) { return is_regular_file(path); }

constexpr const char* kBlank = "\rDownloading %s:                                     ";
constexpr const char* kPrompt = "\rDownloading %s: ";

// Linear length of the range of a directory record when it does not wrap around the page
// ring, else -1 (then the length depends on the recorder's memory layout).
long range_length(const uint8_t* r) {
  const int64_t start = dirrec::start_address(r);
  const int64_t end = dirrec::end_address(r);
  return end >= start ? static_cast<long>(end - start) : -1;
}

// read_flight with the length the directory record gives the flight (-1 unknown). A size
// list that fills all sixteen entries carries no end mark: the recorder may hold more than
// sixteen blocks can carry. Such a flight counts as complete only when the blocks add up to
// its known length; otherwise it did not fit and fails, rather than end as a truncated file
// reported as done (the interactive download reads any length in 8192-byte ranges).
bool read_flight_checked(uint8_t* buffer, const char* path, long expected) {
  say(kBlank, path);
  PartFile part(path);
  if (part.file() == nullptr) {
    say_cannot_open(path, part.error());
    return false;
  }

  say(kPrompt, path);
  start_syn();
  if (!ack_arrived()) {
    say("\rDownloading %s: NO RESPONSE FROM INSTRUMENT\r\n", path);
    drain_line();
    return false;
  }

  CB_RxClear();
  send_command(CMD_SIZES);
  if (!receive_block(buffer, kSizesLength)) {
    say("\rDownloading %s: Error reading block sizes!\r\n", path);
    drain_line();
    return false;
  }
  unsigned size[kMaxBlocks];
  for (int n = 0; n < kMaxBlocks; ++n) size[n] = size_at(buffer, n);

  long total = 0;
  int n = 0;
  for (;; ++n) {
    say(kBlank, path);
    say(kPrompt, path);
    if (size[n] > kMaxBlockData) {
      say_block("\rDownloading %s: Error reading block %d!\r\n", path, n);
      return false;
    }
    start_syn();
    CB_RxClear();
    send_command(static_cast<uint8_t>(CMD_BLOCK + n));
    if (!receive_block(buffer, static_cast<uint16_t>(size[n]))) {
      say_block("\rDownloading %s: Error reading block %d!\r\n", path, n);
      drain_line();
      return false;
    }
    if (!part.write(buffer, size[n])) {
      say_block("\rDownloading %s: Error writing block %d to file!\r\n", path, n);
      return false;
    }
    total += static_cast<long>(size[n]);
    CB_Putc(SYN);
    link_pause(500);
    CB_Putc(SYN);
    link_pause(500);
    if (n + 1 == kMaxBlocks || size[n + 1] == 0) break;
  }
  if (n + 1 == kMaxBlocks && (expected < 0 || total < expected)) {
    say_block("\rDownloading %s: Error reading block %d!\r\n", path, kMaxBlocks);
    return false;
  }

  start_syn();
  say(kBlank, path);
  say(kPrompt, path);
  // Without the table (no answer, or a broken one) the file stays without it; a late table
  // is drained before the next command.
  if (ack_arrived()) {
    CB_RxClear();
    send_command(CMD_DECRYPT);
    if (!receive_block(buffer, 256)) {
      drain_line();
    } else if (!part.write(buffer, 256)) {
      say("\rDownloading %s: Error writing decrypt to file!\r\n", path);
      return false;
    }
  } else {
    drain_line();
  }

  if (!part.close()) {
    say("\rDownloading %s: Error writing decrypt to file!\r\n", path);
    return false;
  }
  if (!part.commit()) {
    say_cannot_open(path, part.error());
    return false;
  }
  say("\rDownloading %s: Finished OK!                                  \r\n", path);
  return true;
}

}  // namespace

bool read_flight(uint8_t* buffer, const char* path) {
  return read_flight_checked(buffer, path, -1);
}

bool nsdc_logger(uint8_t index, download_run& run) {
  const uint8_t* r = faidata[index];
  uint8_t descriptor[kDescriptorLength];
  dirrec::select_descriptor(r, descriptor);
  char path[kPathSize];
  char name[kNameSize];
  ++run.chosen;
  if (!select_flight(descriptor)) {
    // Refused, or answered too late: either way the flight is named as not downloaded, and
    // a late answer is drained before the next flight's commands.
    drain_line();
    name_logger(index, path, name);
    say("\rDownloading %s: Flight NOT selected by the recorder!\r\n", path);
    ++run.failed;
    return false;
  }

  const bool may_write = name_logger(index, path, name);
  // Another flight of this run has that name: writing it would replace the first one, with
  // or without -o.
  if (run.names.taken(path, index)) {
    say("\rDownloading %s: Name already taken in this run!\r\n", path);
    hotmode = 1;
    ++run.failed;
    return false;
  }
  // Already downloaded by an earlier run: a sync skips it, which is no failure.
  if (!may_write) {
    say("\rDownloading %s: Flight exists already!              \r\n", path);
    hotmode = 1;
    ++run.already_here;
    return false;
  }
  const bool done = read_flight_checked(block, path, range_length(r));
  hotmode = 1;
  if (done) {
    ++run.downloaded;
    run.names.add(path, index);
  } else {
    ++run.failed;
  }
  // A failed download leaves the earlier file of that name, if there was one (with -o): that
  // one is converted, as after every download; with no file there is nothing to convert.
  if (settings.toigc && (done || file_left(path)) && !data::convert(path) && done) ++run.minor;
  return done;
}

namespace data {

bool convert(const char* path) {
  const std::string igc = igc_path_of(path);
  const std::string igc_shown = shown(igc);
  std::fprintf(filout, "Converting to IGC format: %s\r\n", igc_shown.c_str());
  switch (convert_file(path, igc.c_str())) {
    case conversion::converted:
      return true;
    case conversion::no_input:
      std::fprintf(filout, " Can't open %s\r\n", shown(path).c_str());
      return false;
    case conversion::not_flight_file:
      std::fprintf(filout, " Not a binary flight file, not converted: %s\r\n", shown(path).c_str());
      return false;
    case conversion::same_file:
      std::fprintf(filout, " Skipped: %s would overwrite its own input\r\n", igc_shown.c_str());
      return false;
    case conversion::cannot_write:
      std::fprintf(filout, " Can't open %s\r\n", igc_shown.c_str());
      return false;
    case conversion::write_failed:
      std::fprintf(filout, " Can't write %s\r\n", igc_shown.c_str());
      return false;
    case conversion::cut_short:
      std::fprintf(filout, " Warning: %s is cut short, converted as far as it goes\r\n",
                   shown(path).c_str());
      return false;
  }
  return false;
}

}  // namespace data

int read_logger() {
  std::fprintf(filout, "\r\nReading:");
  block = static_cast<uint8_t*>(std::malloc(BLOCK_SIZE));
  if (block == nullptr) {
    std::fprintf(filout, "\rReading: Not enough memory\r\n");
    return kExitFatal;
  }
  struct BlockOwner {
    ~BlockOwner() {
      std::free(block);
      block = nullptr;
    }
  } owner;
  download_run run;

  // Without a terminal no key can end a wait: the recorder's silence ends it instead.
  const bool keys = keys_possible();
  const unsigned silence = recorder_silence_ms();
  hotmode = 1;
  if (keys)
    std::fprintf(filout, "\rReading: Waiting for connection! (any key stops)  ");
  else
    std::fprintf(filout, "\rReading: Waiting for connection!  ");
  std::fflush(filout);
  bool list_broken = false;
  {
    KeyWait wait;
    bool connected = false;
    unsigned waited = 0;
    while (!connected && !key_pressed() && (keys || waited < silence)) {
      if (CB_RxBuffData() == 0) {
        link_pause(1);
        ++waited;
      } else if (CB_Getc() == ACK) {
        connected = true;
      }
    }
    if (!connected) {
      std::fprintf(filout, "\rReading: NO RESPONSE FROM FLIGHT RECORDER!    \r\n");
      key_take();
      return kExitFatal;
    }

    hotmode = 0;
    if (keys) std::fprintf(filout, "\r%50s", "");
    std::fprintf(filout, "\rReading: Connection established!  ");
    std::fprintf(filout, "\r\nSearching ...");
    start_syn();
    CB_RxClear();
    send_command(CMD_LOGBOOK);
    for (int records = 0;; ++records) {
      std::fprintf(filout, "\rDownloading list: ");
      std::fflush(filout);
      unsigned quiet = 0;
      while (CB_RxBuffData() == 0 && !key_pressed() && (keys || quiet < silence)) {
        link_pause(1);
        ++quiet;
      }
      if (!keys && quiet >= silence && flt == 0) {
        std::fprintf(filout, "\rReading: NO RESPONSE FROM FLIGHT RECORDER!    \r\n");
        return kExitFatal;
      }
      if (!receive_block(block, dirrec::kSize)) {
        std::fprintf(filout, "\rDownloading list: Error reading list!\r\n");
        list_broken = true;
        drain_line();
        break;
      }
      if (block[0] == 0) break;
      if (records == kMaxLogbookRecords) {
        // More flights than a recorder holds: a list that never ends. What came is kept; the
        // line is not drained, since the recorder is still sending (the next wake-up's
        // clearing takes the rest).
        std::fprintf(filout, "\rDownloading list: Error reading list!\r\n");
        list_broken = true;
        break;
      }
      store_record(block);
    }
  }

  if (flt == 0) {
    std::fprintf(filout, "\rDownloading list: Flight recorder is EMPTY!      \r\n");
    hotmode = 0;
    return list_broken ? kExitFatal : kExitDone;
  }
  if (list_broken) ++run.minor;

  hotmode = 1;
  switch (settings.download_mode) {
    case 0: {
      const int status = menu_logger(run.names);
      hotmode = 0;
      return status;
    }
    case 1:
      for (int i = 0; i < flt; ++i) nsdc_logger(static_cast<uint8_t>(i), run);
      break;
    case 2:
      nsdc_logger(0, run);
      break;
    case 3: {
      const size_t n = std::strlen(settings.download_date);
      for (int i = 0; i < flt; ++i) {
        if (std::strncmp(reinterpret_cast<const char*>(faidata[i] + dirrec::kDate),
                         settings.download_date, n) == 0)
          nsdc_logger(static_cast<uint8_t>(i), run);
      }
      break;
    }
    default:
      break;
  }
  hotmode = 0;
  if (run.chosen == 0)
    std::fprintf(filout, "\rDownloading list: No flight matches the selection!\r\n");
  say_tally(run);
  // Fatal only when no flight of the selection is on disk now: flights a sync found there
  // already worked, so a failure beside them is a minor error.
  if (run.downloaded + run.already_here == 0 && run.failed != 0) return kExitFatal;
  return run.failed + run.minor != 0 ? kExitMinor : kExitDone;
}
