// What DATA-KVT's -p switch takes besides a port number, on this platform: the devices a
// value may name, and how the help text and the "Bad switch" line describe them.
#pragma once

#include <string>

// The device a -p value that is no port number names, into *device: on POSIX systems a
// character device that exists, given by its path (a value holding '/') or by its name in
// /dev ("ttyUSB0" is /dev/ttyUSB0); on Windows a port name ("COM12", "\\.\COM12") or a path,
// whose existence the open tells. False when the value names none.
bool find_port_device(const char* value, std::string* device);

// The help text's lines for -p, each ending in CR LF; the first begins "Switches: ".
const char* port_help_lines();

// What -p accepts, for the line "Bad switch X: ...".
const char* port_values_accepted();
