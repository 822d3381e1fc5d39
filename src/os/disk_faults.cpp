#include "os/detail/disk_faults.h"

namespace disk_faults {

namespace {

uint64_t countdown = 0;  // operations until the fault, the failing one included; 0: none
bool reached = false;

}  // namespace

void fail_nth(uint64_t n) {
  countdown = n;
  reached = false;
}

bool fired() { return reached; }

bool armed() { return countdown != 0; }

bool next_fails() {
  if (countdown == 0 || --countdown != 0) return false;
  reached = true;
  return true;
}

}  // namespace disk_faults
