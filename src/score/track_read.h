// The fixes a score is computed from: the valid fixes of an IGC file of any maker, or of the
// fix records of this recorder's binary flight files (read by the caller), with a fix that
// repeats the time of the one before it left out.
#pragma once

#include <string_view>
#include <vector>

#include "score/xcontest.h"

namespace score {

// The B records of IGC text, in file order. A B record is "B", the time HHMMSS, latitude
// DDMMmmm with N or S, longitude DDDMMmmm with E or W, and the fix validity A (a 3D fix,
// kept) or V (left out); lines that do not have that form are not fixes. The LAD and LOD fix
// extensions of the I record add digits to the minutes. Times run on past midnight: a fix
// more than an hour earlier than the one before it is on the next day. Returns the number of
// B records read, valid or not.
//
// The date of the first fix comes from the HFDTE record, in its older form "HFDTEDDMMYY" or
// its newer "HFDTEDATE:DDMMYY,NN"; without one, *date is left as it is.
struct flight_date {
  int year = 0;  // 0: not known
  int month = 0;
  int day = 0;
};
std::size_t read_igc_fixes(std::string_view text, std::vector<track_point>* fixes,
                           flight_date* date);

// Removes every fix whose time equals that of the fix kept before it.
void drop_repeated_times(std::vector<track_point>* fixes);

// Whether text looks like an IGC file: its first record is an A record.
bool looks_like_igc(std::string_view text);

}  // namespace score
