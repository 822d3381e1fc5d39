#include "data/igc_window.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string>

#include "convert/convert_file.h"
#include "data/naming.h"
#include "os/file_offset.h"
#include "screen/se.h"

namespace {

// The bar of the conversion window: the conversion engine's progress callback takes no
// context, so the one bar lives here.
struct conversion_bar {
  uint8_t countdown = 0;  // calls to skip before the next draw
  float scale = 1.0f;     // the position that fills the bar
};
conversion_bar shown_bar;

std::string upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Size of a file in bytes, 0 when it cannot be told; the file is left at its start.
int64_t file_size(FILE* file) {
  if (!file_seek(file, 0, SEEK_END)) return 0;
  const int64_t size = file_tell(file);
  std::rewind(file);
  return size < 0 ? 0 : size;
}

}  // namespace

void convert_to_igc(const char* path, const char* name) {
  SE_WindowOpen(3, 3, 40, 7, 1, 2, "Converting", 0);
  const std::string igc = igc_path_of(path);
  const std::string shown = name;
  SE_Printf(3, 2, "%s -> %s.IGC", upper(shown).c_str(),
            upper(shown.substr(0, shown.find('.'))).c_str());

  flight_conversion c;
  if (!c.open(path, flight_check::as_downloaded)) {
    SE_WaitKeyMsg(3, 4, "Can't open binary file!", 701);
  } else {
    // The bar shows the read position against the size of the binary file.
    const int64_t size = file_size(c.input());
    show_bar(-int32_t(std::clamp<int64_t>(size, 1, std::numeric_limits<int32_t>::max())));
    if (!c.check_output(igc.c_str())) {
      SE_WaitKeyMsg(3, 4, "Would overwrite its own input!", 700);
    } else if (!c.create(igc.c_str())) {
      SE_WaitKeyMsg(3, 4, "Can't open IGC file!", 700);
    } else {
      SE_HBar(3, 4, 34, 0.0f);
      const conversion done = c.write(show_bar);
      // A full disk: no IGC file, and the pilot told in place of the bar.
      if (done == conversion::write_failed || done == conversion::cannot_write) {
        SE_Printf(3, 4, "%34s", "");
        SE_WaitKeyMsg(
            3, 4,
            done == conversion::write_failed ? "Can't write IGC file!" : "Can't open IGC file!",
            700);
      }
    }
  }
  SE_WindowClose();
}

void show_bar(int32_t value) {
  if (value < 0) {
    shown_bar.scale = -float(value);
    shown_bar.countdown = 0;
    return;
  }
  if (shown_bar.countdown == 0) {
    SE_HBar(3, 4, 34, float(value) / shown_bar.scale);
    shown_bar.countdown = 100;
  } else {
    --shown_bar.countdown;
  }
}
