/*
 * Turns each outcome into one fixed line that names the input or the output, whichever the outcome
 * concerns; the switch has no default.
 */
#include "convert/conversion_messages.h"

std::string conversion_message(conversion outcome, const std::string& input,
                               const std::string& output) {
  switch (outcome) {
    case conversion::converted:
      return "";
    case conversion::no_input:
      return " Can't open " + input + "\r\n";
    case conversion::not_flight_file:
      return " Not a binary flight file, not converted: " + input + "\r\n";
    case conversion::same_file:
      return " Skipped: " + output + " would overwrite its own input\r\n";
    case conversion::cannot_write:
      return " Can't open " + output + "\r\n";
    case conversion::write_failed:
      return " Can't write " + output + "\r\n";
    case conversion::cut_short:
      return " Warning: " + input + " is cut short, converted as far as it goes\r\n";
  }
  // Reached only by a value outside the enumerators, which gets the same empty text as converted.
  return "";
}
