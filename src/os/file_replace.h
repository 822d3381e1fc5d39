// Putting a finished file in place of its destination.
#pragma once

// Renames from to to, replacing a file that has the name to, in one step where the file system
// allows it. POSIX rename does that; the C runtime's rename on Windows refuses an existing
// destination, so the Windows version moves with MOVEFILE_REPLACE_EXISTING. Returns true on
// success; on failure both files are as they were.
bool replace_file(const char* from, const char* to);

// Gives the file open as fd the rights a new file gets (read and write, less the file-creation
// mask), for a temporary file that was made private to its owner. A Windows file has no
// permission bits to give: nothing is done there.
void give_usual_rights(int fd);

// Writes what was written to fd through to the device (fsync; _commit on Windows). True on
// success.
bool flush_to_device(int fd);
