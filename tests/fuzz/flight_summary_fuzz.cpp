// Feeds arbitrary bytes as a binary flight file to the flight figures and the barogram of the
// flight window: no crash, no hang, and figures that hold together.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "convert/flight_summary.h"
#include "data/flight_window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // fmemopen refuses an empty buffer, so one spare byte is given and not counted.
  std::vector<uint8_t> copy(data, data + size);
  copy.push_back(0);
  FILE* in = fmemopen(copy.data(), size ? size : 1, "rb");
  if (!in) return 0;
  if (size == 0) std::fgetc(in);
  std::vector<track_fix> fixes;
  read_track(in, &fixes);
  std::fclose(in);
  if (fixes.size() > size) __builtin_trap();
  for (size_t i = 1; i < fixes.size(); ++i)  // midnights only ever add time
    if (fixes[i].time < fixes[i - 1].time - 43200) __builtin_trap();

  const flight_summary s = summarise_track(fixes);
  if (!std::isfinite(s.distance_m) || s.distance_m < 0 || s.farthest_m < 0 ||
      s.farthest_m > s.distance_m * (1 + 1e-9) + 1e-6 || s.gain < 0)
    __builtin_trap();
  if (summary_text(s).empty()) __builtin_trap();

  const altitude_profile p = profile_track(fixes, 62);
  const barogram b = draw_barogram(p, 13);
  if (p.highest.size() != 62 || b.rows.size() != 13 || b.axis.size() != 62 || b.labels.size() != 62)
    __builtin_trap();
  for (const auto& row : b.rows)
    if (row.size() != 62) __builtin_trap();
  return 0;
}
