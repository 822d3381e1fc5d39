/*
 * Carries one flight from the recorder to its file while a window keeps the pilot informed. The
 * destination name is settled first, with a question where a file exists; then read_flight_into
 * fetches memory layout, flight ranges and check block in that order into a part_file. The first
 * step that fails ends the read, and its link_result decides whether the file is committed or
 * discarded and which message is shown.
 */
#include "data/flight_download.h"

#include <cstdint>

#include "data/batch.h"
#include "data/download_plan.h"
#include "data/download_steps.h"
#include "data/igc_window.h"
#include "data/logbook.h"
#include "data/naming.h"
#include "link/protocol.h"
#include "os/part_file.h"
#include "screen/se.h"

namespace {

using download_plan::page_range;

// The download draws its progress bars in the current window: column 3 of the row, 34 cells.
void draw_link_bar(uint8_t row, float fraction) { SE_HBar(3, row, 34, fraction); }

// Each try of a block shows its attempt number in the window.
void announce_try(download_piece piece, uint16_t block_number, int attempt) {
  // Both texts share row 4, so the two trailing blanks of the check text matter: block 12 at try 1
  // prints 32 characters here, a one-digit check block 30 plus those 2, which covers the old text.
  if (piece == download_piece::data_block)
    SE_Printf(3, 4, "Downloading flight block: %2d/%d !", block_number, attempt);
  else
    SE_Printf(3, 4, "Downloading check block: %d/%d !  ", block_number, attempt);
}

// Reads the flight of the directory record into file: the layout, the ranges, the table.
link_result read_flight_into(const uint8_t* record, FILE* file) {
  download_state now;
  now.announce = announce_try;
  now.bar = draw_link_bar;
  link_result result = download::read_mem_info(&now.mem_info);
  if (result != link_result::ok) return result;
  int32_t start = 0;
  int32_t end = 0;
  if (!download_plan::flight_span(record, now.mem_info, &start, &end)) return link_result::broken;
  now.bar_size = float(end - start + 256);
  now.bar_begin = 0;
  now.flight_block = 1;
  // A failing range returns its own result at once, so neither the later ranges nor the check
  // block are requested.
  for (const page_range& range : download_plan::flight_ranges(start, end))
    if ((result = download::download_range(now, range.start, range.end, file)) != link_result::ok)
      return result;
  return download::download_check_block(now, file);
}

}  // namespace

download_outcome download_flight(const data_settings& settings, logbook& book, int index,
                                 taken_names& names) {
  hotmode = 1;
  char path[kPathSize];
  char name[kNameSize];
  const bool may_write = name_logger(settings, book.faidata[index], index, path, name, &names);

  SE_WindowOpen(3, 3, 40, 12, 1, 2, "Reading flight recorder", 1008);
  SE_HBar(3, 6, 34, 0.0f);
  SE_Printf(3, 2, "Flight Recorder -> %s", name);
  // Tested before the overwrite question, so that the pilot is never offered to replace a file
  // which this run wrote for another flight.
  if (names.taken(path, index)) {
    SE_WaitKeyMsg(3, 8, "Name already taken in this run!", 1001);
    SE_WindowClose();
    return download_outcome::failed;
  }
  if (!may_write) {
    if (!SE_WaitKeyMsgOK(3, 8, "File exists, overwrite? (Y/N)", 1001)) {
      SE_WindowClose();
      return download_outcome::kept_existing;
    }
    SE_Printf(3, 8, "                               ");
  }

  part_file file(path);
  if (file.file() == nullptr) {
    SE_Error(3, 5, "File ERROR!", 9300);
    SE_WindowClose();
    return download_outcome::failed;
  }

  link_result result = read_flight_into(book.faidata[index], file.file());
  // Sets the keep-alive again whatever the download steps left it at, as the messages below may
  // wait long for a key.
  hotmode = 1;
  // close() stands first in the condition so that it runs after a failed read too. Its own failure
  // counts only when the read was ok; otherwise the earlier cause is the one reported.
  if (!file.close() && result == link_result::ok) result = link_result::write_error;
  if (result == link_result::ok && !file.commit()) result = link_result::write_error;
  // A failed download is removed before the pilot is told; the destination keeps what it held.
  if (result != link_result::ok) file.discard();

  switch (result) {
    case link_result::nothing_came:
    case link_result::no_ack:
      SE_WaitKeyMsg(3, 8, "No response from flight recorder!", 1003);
      break;
    case link_result::checksum:
    case link_result::bad_argument:
      SE_Printf(3, 8, "Checksum transfer ERROR!");
      SE_WaitKeyMsg(3, 9, "Flight not read OK!", 1002);
      break;
    case link_result::broken:
      SE_Printf(3, 8, "Data transfer ERROR!");
      SE_WaitKeyMsg(3, 9, "Flight not read OK!", 1002);
      break;
    case link_result::write_error:
      SE_Printf(4, 8, "File write ERROR!");
      SE_WaitKeyMsg(3, 9, "Flight not read OK!", 1001);
      break;
    case link_result::ok:
      // Name and mark change only after the commit: a failed download claims no name and its
      // flight stays marked. A conversion that fails below does not alter the outcome.
      names.add(path, index);
      book.faidata[index][dirrec::kMark] = 0;
      SE_Printf(3, 8, "    Data transfer finished OK!");
      if (settings.toigc) convert_to_igc(path, name);
      break;
  }
  SE_WindowClose();
  return result == link_result::ok ? download_outcome::downloaded : download_outcome::failed;
}
