// Reading the logbook and the batch download of flights into binary flight files.
#include "data/batch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "common/filout.h"
#include "common/shown.h"
#include "common/tally.h"
#include "convert/conversion_messages.h"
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
  const std::string groups = tally_text(
      {{run.downloaded, "downloaded"}, {run.already_here, "already here"}, {run.failed, "failed"}});
  if (!groups.empty()) line += ": " + groups;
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

constexpr const char* kBlank = "\rDownloading %s:                                     ";
constexpr const char* kPrompt = "\rDownloading %s: ";

// Blanks the line of the flight's download and begins it again, as each block does before the
// dots of its receive.
void restart_line(const char* path) {
  say(kBlank, path);
  say(kPrompt, path);
}

// "Error reading block N!" for the block, after which the line is drained.
void say_block_failed(const char* path, int number) {
  say_block("\rDownloading %s: Error reading block %d!\r\n", path, number);
  drain_line();
}

// The line for a range fetch that stopped at stop; the line is drained where an answer may
// still be coming.
void say_fetch_stop(const char* path, const fetch_stop& stop) {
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
      say_block_failed(path, stop.number);
      break;
  }
}

// Where the batch download of one flight stands: the flight's addresses, its length (known
// once the layout is, for a flight that wraps around the page ring) and the bytes written.
struct flight_read {
  const uint8_t* record;
  const char* path;
  int64_t first;
  int64_t last;
  // Until the layout is known, pages are taken as they are (a flight that does not wrap).
  memory_layout layout{0, 0, 0x8000, 0xFF};
  int64_t length;
  int64_t done = 0;
  download_state now;

  flight_read(const uint8_t* r, const char* p)
      : record(r),
        path(p),
        first(dirrec::start_address(r)),
        last(dirrec::end_address(r)),
        length(last >= first ? last - first : std::numeric_limits<int32_t>::max()) {
    now.bar_size = 0;
    now.bar_begin = 0;
    now.flight_block = 0;
    // Each block blanks the line and begins it again, as the dots of its receive follow.
    now.announce = [p](download_piece, uint16_t, int) { restart_line(p); };
  }
};

// Selects the rest of the flight after a range that ended before it: for a flight that wraps
// around the page ring its length is taken from the recorder's memory layout first, asked for
// only then. False after a failure, told on the flight's line; *finished when the layout
// shows that the flight is whole already.
bool select_rest(flight_read& f, bool* finished) {
  restart_line(f.path);
  if (f.last < f.first && f.length == std::numeric_limits<int32_t>::max()) {
    int32_t s = 0, e = 0;
    if (download::read_mem_info(&f.layout) != link_result::ok ||
        !download_plan::flight_span(f.record, f.layout, &s, &e)) {
      say_block_failed(f.path, f.now.flight_block);
      return false;
    }
    f.length = e - s;
    *finished = f.done >= f.length;
    if (*finished) return true;
  }
  uint8_t descriptor[kDescriptorLength];
  download_plan::range_descriptor(
      download_plan::page_range{int32_t(f.first + f.done), int32_t(f.first + f.length)}, f.layout,
      descriptor);
  if (!select_flight(descriptor)) {
    say_block_failed(f.path, f.now.flight_block);
    return false;
  }
  return true;
}

// Reads the data blocks of the flight, whose whole range nsdc_logger has selected, into file:
// with the download's range fetch (fetch_range), one try per command and the batch's dots
// (batch_dots). One range carries at most sixteen blocks: when they end before the flight
// does, the next range begins where they ended, and so on to the flight's end, the blocks
// numbered on through the flight ("Error reading block N!"). A block size above 32768 fails.
// False after a failure, told on the flight's line.
bool read_blocks(flight_read& f, FILE* file) {
  const fetch_style style{1, true, true, true};
  for (bool more = true, first_range = true; more; first_range = false) {
    if (!first_range) {
      bool finished = false;
      if (!select_rest(f, &finished)) return false;
      if (finished) break;
    }
    start_syn();
    if (!ack_arrived()) {
      say("\rDownloading %s: NO RESPONSE FROM INSTRUMENT\r\n", f.path);
      drain_line();
      return false;
    }
    int32_t fetched = 0;
    fetch_stop stop;
    const link_result result = download::fetch_range(f.now, int32_t(f.length - f.done), file, style,
                                                     &fetched, &more, &stop);
    f.done += fetched;
    if (result != link_result::ok) {
      say_fetch_stop(f.path, stop);
      return false;
    }
  }
  return true;
}

// Appends the 256-byte decrypt table when the recorder gives it. Without the table (no answer,
// or a broken one) the file stays without it; a late table is drained before the next
// command. False when the table could not be written.
bool read_decrypt(const char* path, part_file& part) {
  start_syn();
  restart_line(path);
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
  return true;
}

// Reads the flight of the directory record, whose whole range nsdc_logger has selected, into
// path: the data blocks in order (read_blocks), then the decrypt table when the recorder
// gives it. The data go to a temporary file in the same folder, which replaces path only
// when the flight is complete; on failure path is left as it was.
bool read_flight(const uint8_t* record, const char* path) {
  say(kBlank, path);
  part_file part(path);
  if (part.file() == nullptr) {
    say_cannot_open(path, part.error());
    return false;
  }

  say(kPrompt, path);
  flight_read f(record, path);
  if (!read_blocks(f, part.file()) || !read_decrypt(path, part)) return false;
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

bool nsdc_logger(const data_settings& settings, const logbook& book, int index, download_run& run) {
  const uint8_t* r = book.faidata[index];
  uint8_t descriptor[kDescriptorLength];
  dirrec::select_descriptor(r, descriptor);
  char path[kPathSize];
  char name[kNameSize];
  ++run.chosen;
  if (!select_flight(descriptor)) {
    // Refused, or answered too late: either way the flight is named as not downloaded, and
    // a late answer is drained before the next flight's commands.
    drain_line();
    name_logger(settings, r, index, path, name, &run.names);
    say("\rDownloading %s: Flight NOT selected by the recorder!\r\n", path);
    ++run.failed;
    return false;
  }

  const bool may_write = name_logger(settings, r, index, path, name, &run.names);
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
  if (settings.toigc && (done || is_regular_file(path)) && !data::convert(path) && done)
    ++run.minor;
  return done;
}

namespace data {

bool convert(const char* path) {
  const std::string igc = igc_path_of(path);
  const std::string igc_shown = shown(igc);
  std::fprintf(filout, "Converting to IGC format: %s\r\n", igc_shown.c_str());
  const conversion done = convert_file(path, igc.c_str());
  std::fputs(conversion_message(done, shown(path), igc_shown).c_str(), filout);
  return done == conversion::converted;
}

}  // namespace data

namespace {

// Waits for the recorder's first ACK, which the keep-alive's SYN calls up, until a key is
// pressed or, without a terminal, the recorder has been silent for `silence` ms. False
// (told, and the key taken) when no connection came.
bool wait_for_connection(bool keys, unsigned silence) {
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
  }
  return connected;
}

// How the read of the flight list ended.
enum class list_end : uint8_t {
  whole,   // the record with a zero first byte came
  broken,  // a record that did not arrive whole, or more records than a recorder holds
  silent,  // without a terminal, the recorder fell silent before its first record
};

// Asks for the flight list and stores each record in book, until the record that ends it.
list_end read_list(logbook& book, bool keys, unsigned silence) {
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
    if (!keys && quiet >= silence && book.flt == 0) {
      std::fprintf(filout, "\rReading: NO RESPONSE FROM FLIGHT RECORDER!    \r\n");
      return list_end::silent;
    }
    if (receive_block(block_buffer(), dirrec::kSize, batch_dots(dirrec::kSize)) !=
        link_result::ok) {
      std::fprintf(filout, "\rDownloading list: Error reading list!\r\n");
      drain_line();
      return list_end::broken;
    }
    if (block[0] == 0) return list_end::whole;
    if (records == kMaxLogbookRecords) {
      // More flights than a recorder holds: a list that never ends. What came is kept; the
      // line is not drained, since the recorder is still sending (the next wake-up's
      // clearing takes the rest).
      std::fprintf(filout, "\rDownloading list: Error reading list!\r\n");
      return list_end::broken;
    }
    book.store_record(block);
  }
}

// The batch download of the flights the settings select, counted in run.
void download_selection(const data_settings& settings, const logbook& book, download_run& run) {
  switch (settings.download_mode) {
    case download_mode::all_flights:
      for (int i = 0; i < book.flt; ++i) nsdc_logger(settings, book, i, run);
      break;
    case download_mode::last_flight:
      nsdc_logger(settings, book, 0, run);
      break;
    case download_mode::day: {
      const size_t n = std::strlen(settings.download_date);
      for (int i = 0; i < book.flt; ++i) {
        if (std::strncmp(reinterpret_cast<const char*>(book.faidata[i] + dirrec::kDate),
                         settings.download_date, n) == 0)
          nsdc_logger(settings, book, i, run);
      }
      break;
    }
    case download_mode::interactive:
      break;
  }
}

// The exit status of a batch run: fatal only when no flight of the selection is on disk now
// (flights a sync found there already worked, so a failure beside them is a minor error).
int batch_status(const download_run& run) {
  if (run.downloaded + run.already_here == 0 && run.failed != 0) return kExitFatal;
  return run.failed + run.minor != 0 ? kExitMinor : kExitDone;
}

}  // namespace

int read_logger(const data_settings& settings, logbook& book) {
  std::fprintf(filout, "\r\nReading:");
  block = static_cast<uint8_t*>(std::malloc(BLOCK_SIZE));
  if (block == nullptr) {
    std::fprintf(filout, "\rReading: Not enough memory\r\n");
    return kExitFatal;
  }
  struct block_owner {
    ~block_owner() {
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
  list_end list = list_end::whole;
  {
    key_wait wait;
    if (!wait_for_connection(keys, silence)) return kExitFatal;
    hotmode = 0;
    if (keys) std::fprintf(filout, "\r%50s", "");
    std::fprintf(filout, "\rReading: Connection established!  ");
    std::fprintf(filout, "\r\nSearching ...");
    list = read_list(book, keys, silence);
    if (list == list_end::silent) return kExitFatal;
  }

  if (book.flt == 0) {
    std::fprintf(filout, "\rDownloading list: Flight recorder is EMPTY!      \r\n");
    hotmode = 0;
    return list == list_end::broken ? kExitFatal : kExitDone;
  }
  if (list == list_end::broken) ++run.minor;

  hotmode = 1;
  if (settings.download_mode == download_mode::interactive) {
    const int status = menu_logger(settings, book, run.names);
    hotmode = 0;
    return status;
  }
  download_selection(settings, book, run);
  hotmode = 0;
  if (run.chosen == 0)
    std::fprintf(filout, "\rDownloading list: No flight matches the selection!\r\n");
  say_tally(run);
  return batch_status(run);
}
