#include "recorder/flight_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "format/recognise.h"
#include "format/record_walk.h"

namespace recorder {

namespace {

// A field that fills its whole width has no terminating zero, so the width bounds the search.
std::string text_field(const uint8_t* p, size_t width) {
  size_t n = 0;
  while (n < width && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

bool split_flight_file(const std::vector<uint8_t>& file, const std::string& origin,
                       flight_image* out, std::string* error) {
  // Ensures that the last 256 bytes can be cut off below with at least 10 bytes of stream left.
  // *out is untouched on failure.
  if (file.size() < 256 + 10) {
    *error =
        origin + ": too short for a binary flight file (" + std::to_string(file.size()) + " bytes)";
    return false;
  }
  if (recognise_bytes(file.data(), file.size()) != FILE_TYPE_BINARY) {
    *error = origin + ": not a binary flight file (no STReRAZ at byte 1)";
    return false;
  }
  out->stream.assign(file.begin(), file.end() - 256);
  std::copy(file.end() - 256, file.end(), out->decrypt.begin());
  out->origin = origin;
  return true;
}

flight_facts read_facts(const flight_image& flight) {
  flight_facts f;
  const std::vector<uint8_t>& s = flight.stream;
  memory_walker walk(s.data(), s.size(), flight.decrypt.data(), padding_mode::each_byte);
  record_walker::record rec;
  bool have_fix = false;
  while (walk.next(&rec) && rec.complete) {
    const uint8_t tag = rec.tag;
    const uint8_t* p = rec.payload();
    if (is_text_tag(tag)) {
      const std::string line(reinterpret_cast<const char*>(p), rec.length);
      for (const char* key : {"HFPLTPILOTINCHARGE:", "HFPLTPILOT:"})
        if (line.rfind(key, 0) == 0 && f.pilot.empty()) f.pilot = line.substr(std::strlen(key));
      if (line.rfind("HFFTYFRTYPE:", 0) == 0) f.recorder_type = line.substr(12);
      continue;
    }
    switch (tag) {
      case TAG_START:
        f.flight_of_day = p[8];
        break;
      case TAG_DATE: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02u.%02u.%02u", p[0] % 100u, p[1] % 100u,
                      be16(p + 2) % 100u);
        f.date = buf;
        break;
      }
      case TAG_IDENTITY: {
        uint16_t v = 0;
        for (int k = 3; k < 8 && p[k] >= '0' && p[k] <= '9'; ++k)
          v = static_cast<uint16_t>(v * 10 + (p[k] - '0'));
        f.serial = v;
        break;
      }
      case TAG_HEADER:
        f.pilot = text_field(p + HDR_PILOT, 19);
        break;
      case TAG_FIX_VALID:
      case TAG_FIX_INVALID: {
        const int32_t t = walk.state().fix.time;
        if (!have_fix) f.takeoff = t;
        f.landing = t;
        have_fix = true;
        break;
      }
      default:
        break;
    }
    if (tag == TAG_END) break;
  }
  return f;
}

}  // namespace recorder
