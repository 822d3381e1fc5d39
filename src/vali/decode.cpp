#include "vali/detail/decode.h"

#include <cstring>

#include "format/record_walk.h"

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int hex_value(char c) {
  if (c <= '9') return c - '0';
  if (c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One "%Nd" / "%Nld" conversion of scanf: leading white space skipped (not counted in the
// width), then an optional sign and digits, at most width characters in all. Returns false,
// leaving *value alone, when no digit is found; *p moves past what was read.
bool scan_number(const char** p, int width, long* value) {
  const char* s = *p;
  while (is_space(*s)) ++s;
  bool negative = false;
  int used = 0;
  if (*s == '+' || *s == '-') {
    negative = *s == '-';
    ++s;
    ++used;
  }
  long v = 0;
  int digits = 0;
  while (used < width && *s >= '0' && *s <= '9') {
    v = v * 10 + (*s - '0');
    ++s;
    ++used;
    ++digits;
  }
  if (digits == 0) return false;
  *value = negative ? -v : v;
  *p = s;
  return true;
}

// One "%c" conversion: the next character, white space included; false at the terminator.
bool scan_char(const char** p, char* c) {
  if (**p == '\0') return false;
  *c = **p;
  ++*p;
  return true;
}

}  // namespace

int esscanf(const char* source, char* destination, uint16_t size) {
  if (size == 0) return 0;
  destination[0] = '\0';
  const char* colon = std::strchr(source, ':');
  if (colon) {
    const unsigned char first = static_cast<unsigned char>(colon[1]);
    if (first >= 0x20 && first <= 0x7E) {
      std::strncpy(destination, colon + 1, size);
      char* lf = static_cast<char*>(std::memchr(destination, '\n', size));
      if (lf) *lf = '\0';
      char* cr = static_cast<char*>(std::memchr(destination, '\r', size));
      if (cr) *cr = '\0';
    }
  }
  destination[size - 1] = '\0';
  return 0;
}

int decode_header(char* text, flight_info* info, uint8_t length) {
  text[length] = '\0';
  if (length < 5) return 0;  // positions 2 to 4 must lie before the terminator
  struct field {
    const char* key;
    char* dest;
    uint16_t width;
  };
  const field fields[] = {
      {"PLT", info->pilot, sizeof info->pilot},
      {"GTY", info->glider_type, sizeof info->glider_type},
      {"GID", info->glider_id, sizeof info->glider_id},
      {"CID", info->competition_id, sizeof info->competition_id},
      {"CCL", info->class_text, sizeof info->class_text},
      {"GPS", info->gps_receiver, sizeof info->gps_receiver},
      {"FTY", info->recorder_type, sizeof info->recorder_type},
  };
  for (const field& f : fields) {
    if (std::memcmp(text + 2, f.key, 3) == 0) {
      esscanf(text, f.dest, f.width);
      break;
    }
  }
  return 0;
}

uint16_t decode_hex(const char* text, uint8_t* output, uint16_t capacity) {
  uint16_t count = 0;
  while (count < capacity && is_hex(text[0]) && is_hex(text[1])) {
    output[count++] = static_cast<uint8_t>(hex_value(text[0]) << 4 | hex_value(text[1]));
    text += 2;
  }
  return count;
}

void decode_time(const char* text, uint32_t* seconds) {
  long h = 0, m = 0, s = 0;
  const char* p = text;
  if (scan_number(&p, 2, &h) && scan_number(&p, 2, &m)) scan_number(&p, 2, &s);
  *seconds = static_cast<uint32_t>(h * 3600 + m * 60 + s);
}

void decode_latlon(const char* text, int32_t* latitude, int32_t* longitude) {
  long lat_deg = 0, lat_min = 0, lon_deg = 0, lon_min = 0;
  char ns = 0, ew = 0;
  const char* p = text;
  if (scan_number(&p, 2, &lat_deg) && scan_number(&p, 5, &lat_min) && scan_char(&p, &ns) &&
      scan_number(&p, 3, &lon_deg) && scan_number(&p, 5, &lon_min))
    scan_char(&p, &ew);
  long lat = lat_deg * 60000 + lat_min;
  long lon = lon_deg * 60000 + lon_min;
  if (ns == 'S')
    lat = -lat;
  else if (ns != 'N')
    lat = 0;
  if (ew == 'W')
    lon = -lon;
  else if (ew != 'E')
    lon = 0;
  *latitude = static_cast<int32_t>(lat);
  *longitude = static_cast<int32_t>(lon);
}
