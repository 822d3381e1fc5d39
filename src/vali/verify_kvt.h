// Integrity check of a binary flight file: digest run, eleven CRC registers, signature record.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vali/verdict_reason.h"
#include "vali/verify.h"

// Checks the binary flight file f (positioned at its start) and returns its verdict
// (verify.h): no_signature, bad_file for a 16th unknown record, crc_ok/crc_bad, the result
// of verify_signature (rsa_ok, rsa_digest, rsa_failed, no_key), unknown_signature for an RSA
// signature of another type than 14 or 15. A record the signature does not cover fails a
// good signature: anything but padding and the end record after the signature record
// (crc_bad for CRC, rsa_digest for RSA), and in an RSA-signed file a header, event, class
// text or unknown record anywhere (rsa_digest). So does every byte behind the end record but
// zero bytes and the decrypt table, which is the file's last 256 bytes and gives each record
// kind of fixed length 0 or that length. A file that ends inside a record is no_signature
// with the reason fault::cut_record. Fills
// info (manufacturer code, serial number, flight number, date and task images, extension
// counts, header texts, signature bits of RSA signatures). cb, when given, receives the file
// position before every record. What the file may hold is the rule set of stream_rules.h;
// the result's reason is the first rule a failing file broke, with the record's offset and
// tag (rule none for a verdict of its own, such as a digest that differs), and its fix the
// fix of the last fix record taken. The check uses the context's digest run with its dump
// file. f is read through a map of the check's own when one can be attached, else through
// f's own buffer.
verify_result check_kvt(FILE* f, flight_info* info, verify_context context, progress cb = nullptr);
// The same check, with f read through map, which the caller attached to it (or null: f is
// read through its own buffer).
class file_map;
verify_result check_kvt(FILE* f, flight_info* info, verify_context context, progress cb,
                        file_map* map);

// The check in the program's context (verify.h); *why (when given) receives its reason. The
// second form reads f through map (or, null, through f's own buffer).
Verdict decode_verify_kvt(FILE* f, flight_info* info, progress cb, verdict_reason* why = nullptr);
Verdict decode_verify_kvt(FILE* f, flight_info* info, progress cb, file_map* map,
                          verdict_reason* why = nullptr);

// True when the check of the binary flight file f (positioned at its start) would reach a
// signature record (RSA or CRC, of any type) and check it: the same walk, without digest,
// dump or register folds. A dump file of the digest run never holds one.
bool reaches_signature_record(FILE* f);
