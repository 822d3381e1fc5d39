/*
 * Turns a task image's big-endian fields into host order in place. On a little-endian host a
 * second pass would swap them back, so an image must go through only once.
 */
#include "format/task_record.h"

#include <cstring>

#include "format/byte_order.h"

namespace {

void host16(uint8_t* p) {
  const uint16_t v = be16(p);
  std::memcpy(p, &v, 2);
}

void host32(uint8_t* p) {
  const uint32_t v = be32(p);
  std::memcpy(p, &v, 4);
}

}  // namespace

void task_to_host(uint8_t* image) {
  uint8_t* p = image + 1;
  host32(p + TASK_DECL_TIME);
  host16(p + TASK_NUMBER);
  // The longitudes, then the latitudes right behind them.
  static_assert(TASK_LATITUDE == TASK_LONGITUDE + 4 * TASK_POINTS);
  for (int i = 0; i < 2 * TASK_POINTS; ++i) host32(p + TASK_LONGITUDE + 4 * i);
}
