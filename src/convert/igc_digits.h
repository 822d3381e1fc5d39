// The IGC digits now live with the format (format/igc_digits.h), so that the verifiers render
// with the converter's own digit code; this name stays for the code that still includes it.
#pragma once

#include "format/igc_digits.h"
