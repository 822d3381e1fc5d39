// Disk faults for the tests: the part files' writes, flushes, closes and renames are counted,
// and the n-th of them fails as on a full disk. A test runs an operation with n = 1, 2, ...
// until no fault is reached, and checks each time that the destination is untouched and no
// temporary file is left. Nothing sets a fault in a program: the counter is reached only
// through this header, which no other module sees.
#pragma once

#include <cstdint>
#include <cstdio>

namespace disk_faults {

// From now on, the n-th counted operation of the part files fails once (ENOSPC); 0 turns the
// faults off. The part files made from now on count their writes too, one per 4 KiB block
// written (while faults are set, they write through a small buffer, so that a small flight
// takes several writes).
void fail_nth(uint64_t n);
// True when the fault set by fail_nth was reached.
bool fired();

// For os/part_file: whether faults are set, and whether the next counted operation is the
// one to fail.
bool armed();
bool next_fails();
// The stream of a part file while faults are set: writes to fd that count, and fail when
// next_fails says so. Where the system cannot make such a stream, fdopen's.
FILE* counted_stream(int fd);

}  // namespace disk_faults
