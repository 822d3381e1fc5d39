/*
 * Leaves the judgement of a port name to the serial driver's CB_IsDeviceName and hands an accepted
 * value on unchanged, prefix included.
 */
#include "data/port_switch.h"
#include "serial/cb.h"

bool find_port_device(const char* value, std::string* device) {
  if (!CB_IsDeviceName(value)) return false;
  *device = value;
  return true;
}

const char* port_help_lines() {
  return "Switches: -p<N>     serial interface 1-9 = COM1-COM9 (default 1)\r\n"
         "          -p<NAME>  port name, e.g. -p COM12 or -p \\\\.\\COM12\r\n";
}

const char* port_values_accepted() {
  return "1-9 (COM1-COM9) or a port name (COM12, \\\\.\\COM12)";
}
