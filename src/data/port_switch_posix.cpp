/*
 * Checks a device name with stat alone, without opening the device, and keeps the switch's help
 * and error wording beside that check.
 */
#include <sys/stat.h>

#include <cstring>

#include "data/port_switch.h"

namespace {

bool is_character_device(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a serial device passes too.
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace

bool find_port_device(const char* value, std::string* device) {
  std::string path = value;
  if (path.empty()) return false;
  if (std::strchr(value, '/') == nullptr) path = "/dev/" + path;
  // A failed lookup returns before *device is written.
  if (!is_character_device(path)) return false;
  *device = path;
  return true;
}

const char* port_help_lines() {
  return "Switches: -p<N>     serial interface 1-3 = /dev/ttyS0-2 (default 1)\r\n"
         "          -p<DEV>   serial device, e.g. -p /dev/ttyUSB0 or -p ttyUSB0\r\n";
}

const char* port_values_accepted() {
  return "1-3 (/dev/ttyS0-2) or an existing serial device (/dev/ttyUSB0, ttyUSB0)";
}
