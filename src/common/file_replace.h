// Putting a finished file in place of its destination.
#pragma once

// Renames from to to, replacing a file that has the name to, in one step where the file system
// allows it. POSIX rename does that; the C runtime's rename on Windows refuses an existing
// destination, so the Windows version moves with MOVEFILE_REPLACE_EXISTING. Returns true on
// success; on failure both files are as they were.
bool replace_file(const char* from, const char* to);
