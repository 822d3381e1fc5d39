// The conversion window of DATA-KVT's interactive download: converts a downloaded flight
// file to IGC text (convert/convert_file.h) under a progress bar.
#pragma once

#include <cstdint>

// Converts the binary flight file path into path-without-extension + ".IGC", in a window
// ("Converting") that shows name and a progress bar filled by show_bar. The file is converted
// as it was downloaded, whatever its content.
void convert_to_igc(const char* path, const char* name);

// Progress callback of the conversion. A negative value arms it with the scale -value and
// draws nothing; a value of 0 or more draws the bar (value / scale) at 3, 4 on the first call
// after arming and then on every 101st call.
void show_bar(int32_t value);
