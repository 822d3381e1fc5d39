// The line that tells what became of a conversion that gave no whole IGC file, as CONV-KVT and
// DATA-KVT's batch download print it after each conversion.
#pragma once

#include <string>

#include "convert/convert_file.h"

// The line for outcome, ending in CR LF: the flight file (input) that cannot be opened, is no
// binary flight file or is cut short, or the IGC file (output) that would overwrite its own
// input, cannot be made or cannot be written. Both names are given as they are shown. Empty
// for a conversion that gave the whole IGC file.
std::string conversion_message(conversion outcome, const std::string& input,
                               const std::string& output);
