// Directory records as a recorder might send them, stored into the logbook and named: the
// stored texts stay inside their fields and the file name stays one plain 8.3 name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "data/logbook.h"
#include "data/naming.h"

namespace {
logbook book;  // kept from input to input, as one long list
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t record[dirrec::kSize] = {};
  std::memcpy(record, data, size < sizeof record ? size : sizeof record);
  book.store_record(record);
  const uint8_t* r = book.faidata[0];
  for (int end :
       {dirrec::kTakeoff, dirrec::kLanding, dirrec::kDuration, dirrec::kType, dirrec::kSerial}) {
    if (r[end - 1] != 0) std::abort();
  }
  int32_t duration;
  std::memcpy(&duration, r + dirrec::kDuration, sizeof duration);
  if (std::strlen(tto(duration)) > 12) std::abort();

  data_settings settings;
  settings.overwrite = 1;  // names only; the disk is not looked at
  settings.download_name[0] = size > dirrec::kSize && (data[dirrec::kSize] & 1) ? 'N' : 0;
  settings.download_name[1] = 0;
  char path[kPathSize];
  char name[kNameSize];
  name_logger(settings, r, 0, path, name);
  const size_t n = std::strlen(name);
  if (n == 0 || n > 12 || std::strcmp(path, name) != 0) std::abort();
  for (size_t i = 0; i < n; ++i) {
    const char c = name[i];
    const bool plain =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' || c == '-';
    if (!plain) std::abort();
  }
  return 0;
}
