// The part of key polling that is the same on every platform.
#include "data/keyboard.h"

#include <cstdlib>

unsigned recorder_silence_ms() {
  static const unsigned limit = [] {
    const char* text = std::getenv("KVT_TEST_SILENCE_MS");
    if (text == nullptr || *text == 0) return kRecorderSilenceMs;
    char* end = nullptr;
    const unsigned long ms = std::strtoul(text, &end, 10);
    return *end == 0 && ms > 0 && ms <= kRecorderSilenceMs ? static_cast<unsigned>(ms)
                                                           : kRecorderSilenceMs;
  }();
  return limit;
}
