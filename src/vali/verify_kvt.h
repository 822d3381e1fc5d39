// Integrity check of a binary flight file: digest run, eleven CRC registers, signature record.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vali/verify.h"

// Checks the binary flight file f (positioned at its start) and returns its verdict
// (verify.h; by code): 2 no signature, 3 a 16th unknown record, 4/5 CRC good/bad,
// 6/7/9/12 from verify_signature, 8 an RSA signature of another type than 14 or 15. A record
// the signature does not cover fails a good signature: anything but padding and the end
// record after the signature record (5 for CRC, 6 for RSA), and in an RSA-signed file a
// header, event, class text or unknown record anywhere (6). Fills
// info (manufacturer code, serial number, flight number, date and task images, extension
// counts, header texts, signature bits of RSA signatures). cb, when given, receives the file
// position before every record.
Verdict decode_verify_kvt(FILE* f, flight_info* info, progress cb);
