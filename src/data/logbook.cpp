// The logbook store and the time helpers of the flight list.
#include "data/logbook.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Duration text of tto; "596523:14:07" is the longest it can get.
char tm_text[16];

// Digit value of one time character, taken without checking.
int32_t digit_at(const char* text, int i) {
  return static_cast<int32_t>(static_cast<unsigned char>(text[i])) - '0';
}

}  // namespace

void logbook::store_record(const uint8_t* record) {
  const int kept = flt < kMaxFlights ? flt : kMaxFlights - 1;
  std::memmove(faidata[1], faidata[0], static_cast<size_t>(kept) * dirrec::kSize);
  uint8_t* r = faidata[0];
  std::memcpy(r, record, dirrec::kSize);
  r[dirrec::kMark] = 0;
  // The recorder's texts are outside input: each is cut at the end of its field, so that no
  // reader of faidata runs past it.
  for (int end :
       {dirrec::kTakeoff, dirrec::kLanding, dirrec::kDuration, dirrec::kType, dirrec::kSerial}) {
    r[end - 1] = 0;
  }
  const int32_t duration = tdif(sto(reinterpret_cast<const char*>(r + dirrec::kTakeoff)),
                                sto(reinterpret_cast<const char*>(r + dirrec::kLanding)));
  std::memcpy(r + dirrec::kDuration, &duration, sizeof duration);
  if (flt < kMaxFlights) ++flt;
}

int32_t sto(const char* text) {
  const int32_t hours =
      text[0] == ' ' ? digit_at(text, 1) : 10 * digit_at(text, 0) + digit_at(text, 1);
  const int32_t minutes = 10 * digit_at(text, 3) + digit_at(text, 4);
  const int32_t seconds = 10 * digit_at(text, 6) + digit_at(text, 7);
  return 3600 * hours + 60 * minutes + seconds;
}

int32_t tdif(int32_t start, int32_t end) {
  if (start < 0 || end < 0) return -1;
  if (start > end) {
    start %= 86400;
    end = end % 86400 + 86400;
  }
  return end - start;
}

const char* tto(int32_t seconds) {
  if (seconds >= 1) {
    std::snprintf(tm_text, sizeof tm_text, "%2ld:%02ld:%02ld", static_cast<long>(seconds / 3600),
                  static_cast<long>(seconds % 3600 / 60), static_cast<long>(seconds % 60));
  } else {
    std::snprintf(tm_text, sizeof tm_text, "--:--:--");
  }
  return tm_text;
}
