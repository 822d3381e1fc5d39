// The recorder styles the test kit knows, and the completeness of the verifiers over them:
// every flight a signing recorder writes and signs passes, its binary file with the letter B
// and the IGC file converted from it with A, in every line-end style.
//
// A style covers what a recorder legitimately varies ("What a signing recorder writes" in
// ENGINEERING.md): its clock at midnight (counting on or starting again at 0), the count at
// the first fix (past 86400 for a clock that counted on from the days before), long flights
// with sparse fixes, every fix and K extension mask, K records, events, tasks of 0 to 12
// points, text records, for CRC signatures padding and unknown records, and RSA signatures
// with the built-in key or a key of each ring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/flight_sample.h"

struct recorder_style {
  sample_options flight;  // flight.style is rsa or crc
  int16_t key = -1;       // RSA: negative for the built-in key, else a ring key id
  // Padding runs after the signature record, before the end record.
  uint8_t padding_after_signature = 0;
};

// A style from bytes (a fuzz input): each field takes the next bytes in turn, zero when the
// bytes run out, so every input names a style and small changes of it name near styles.
recorder_style style_from_bytes(const uint8_t* data, size_t size);
// A style from a seed: style_from_bytes over bytes drawn from it.
recorder_style style_from_seed(uint32_t seed);
// The style in a line, for messages: "rsa key 1042, counts on from 90000, 3600 s ...".
std::string describe(const recorder_style& style);

// The signed binary flight file of the style.
std::vector<uint8_t> genuine_flight(const recorder_style& style);

// Converts the style's flight and verifies it as the validator does: the binary file must get
// its good verdict, and the IGC file in CR LF, LF and CR its good verdict with the binary
// verifier's registers (but those an RSA-signed flight's text records leave apart) and, for
// RSA, its digested bytes. Returns "" when all of it holds, else what
// failed first. Writes no dump file.
std::string completeness_fault(const recorder_style& style);
