// Reading the logbook and the batch download of flights into binary flight files.
#include "data/batch.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "common/filout.h"
#include "common/shown.h"
#include "convert/convert_file.h"
#include "data/download_plan.h"
#include "data/download_steps.h"
#include "data/keyboard.h"
#include "data/logbook.h"
#include "data/logbook_window.h"
#include "data/naming.h"
#include "link/directory_record.h"
#include "link/protocol.h"
#include "link/wire.h"
#include "os/file_names.h"
#include "os/part_file.h"

namespace {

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

// The path the blocks of the batch download under way are announced with: each block
// blanks the line and begins it again, as the dots of its receive follow.
const char* announced_path = nullptr;

void announce_block(download_piece, uint16_t, int) {
  say(kBlank, announced_path);
  say(kPrompt, announced_path);
}

// Announces the blocks of one batch download with its path while it lives.
struct BatchAnnounce {
  explicit BatchAnnounce(const char* path) {
    announced_path = path;
    download_set_announce(announce_block);
  }
  ~BatchAnnounce() {
    download_set_announce(nullptr);
    announced_path = nullptr;
  }
};

// Reads the flight of the directory record, whose whole range nsdc_logger has selected, into
// path: the data blocks in order, then the 256-byte decrypt table when the recorder gives it.
// The data go to a temporary file in the same folder, which replaces path only when the
// flight is complete; on failure path is left as it was.
//
// The range is read with the download's range fetch (fetch_range), one try per command and
// the dots of receive_block. One range carries at most sixteen blocks: when they end before
// the flight does, the next range begins where they ended, and so on to the flight's end,
// the blocks numbered on through the flight ("Error reading block N!"). The length of a
// flight that wraps around the page ring comes from the recorder's memory layout, asked for
// only then. A block size above 32768 fails.
bool read_flight(const uint8_t* record, const char* path) {
  say(kBlank, path);
  PartFile part(path);
  if (part.file() == nullptr) {
    say_cannot_open(path, part.error());
    return false;
  }

  say(kPrompt, path);
  const BatchAnnounce announce(path);
  download_now.bar_size = 0;
  download_now.bar_begin = 0;
  download_now.flight_block = 0;
  const fetch_style style{1, true, true, true};
  const int64_t first = dirrec::start_address(record);
  const int64_t last = dirrec::end_address(record);
  // Until the layout is known, pages are taken as they are (a flight that does not wrap).
  MemInfo layout{0, 0, 0x8000, 0xFF};
  int64_t length = last >= first ? last - first : std::numeric_limits<int32_t>::max();
  int64_t done = 0;
  for (bool more = true, first_range = true; more; first_range = false) {
    if (!first_range) {
      say(kBlank, path);
      say(kPrompt, path);
      if (last < first && length == std::numeric_limits<int32_t>::max()) {
        int32_t s = 0, e = 0;
        if (download::read_mem_info(&layout) != link_result::ok ||
            !datamenu::flight_span(record, layout, &s, &e)) {
          say_block("\rDownloading %s: Error reading block %d!\r\n", path,
                    download_now.flight_block);
          drain_line();
          return false;
        }
        length = e - s;
        if (done >= length) break;
      }
      uint8_t descriptor[kDescriptorLength];
      datamenu::range_descriptor(datamenu::Range{int32_t(first + done), int32_t(first + length)},
                                 layout, descriptor);
      if (!select_flight(descriptor)) {
        say_block("\rDownloading %s: Error reading block %d!\r\n", path, download_now.flight_block);
        drain_line();
        return false;
      }
    }
    start_syn();
    if (!ack_arrived()) {
      say("\rDownloading %s: NO RESPONSE FROM INSTRUMENT\r\n", path);
      drain_line();
      return false;
    }
    int32_t fetched = 0;
    fetch_stop stop;
    const link_result result =
        download::fetch_range(int32_t(length - done), part.file(), style, &fetched, &more, &stop);
    done += fetched;
    if (result == link_result::ok) continue;
    switch (stop.step) {
      case fetch_step::sizes:
        say("\rDownloading %s: Error reading block sizes!\r\n", path);
        drain_line();
        break;
      case fetch_step::write:
        say_block("\rDownloading %s: Error writing block %d to file!\r\n", path, stop.number);
        break;
      case fetch_step::block_size:  // never asked for: nothing is coming
        say_block("\rDownloading %s: Error reading block %d!\r\n", path, stop.number);
        break;
      case fetch_step::data_block:
      case fetch_step::none:
        say_block("\rDownloading %s: Error reading block %d!\r\n", path, stop.number);
        drain_line();
        break;
    }
    return false;
  }
  start_syn();
  say(kBlank, path);
  say(kPrompt, path);
  // Without the table (no answer, or a broken one) the file stays without it; a late table
  // is drained before the next command.
  if (ack_arrived()) {
    link_current_line().clear();
    send_command(CMD_DECRYPT);
    if (receive_block(block_buffer(), 256, batch_dots(256)) != link_result::ok) {
      drain_line();
    } else if (!part.write(block, 256)) {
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

bool nsdc_logger(int index, download_run& run) {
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
    name_logger(index, path, name, &run.names);
    say("\rDownloading %s: Flight NOT selected by the recorder!\r\n", path);
    ++run.failed;
    return false;
  }

  const bool may_write = name_logger(index, path, name, &run.names);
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
  const bool done = read_flight(r, path);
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
      if (link_current_line().available() == 0) {
        link_pause(1);
        ++waited;
      } else if (link_current_line().get() == ACK) {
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
    link_current_line().clear();
    send_command(CMD_LOGBOOK);
    for (int records = 0;; ++records) {
      std::fprintf(filout, "\rDownloading list: ");
      std::fflush(filout);
      unsigned quiet = 0;
      while (link_current_line().available() == 0 && !key_pressed() && (keys || quiet < silence)) {
        link_pause(1);
        ++quiet;
      }
      if (!keys && quiet >= silence && flt == 0) {
        std::fprintf(filout, "\rReading: NO RESPONSE FROM FLIGHT RECORDER!    \r\n");
        return kExitFatal;
      }
      if (receive_block(block_buffer(), dirrec::kSize, batch_dots(dirrec::kSize)) !=
          link_result::ok) {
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
      for (int i = 0; i < flt; ++i) nsdc_logger(i, run);
      break;
    case 2:
      nsdc_logger(0, run);
      break;
    case 3: {
      const size_t n = std::strlen(settings.download_date);
      for (int i = 0; i < flt; ++i) {
        if (std::strncmp(reinterpret_cast<const char*>(faidata[i] + dirrec::kDate),
                         settings.download_date, n) == 0)
          nsdc_logger(i, run);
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
