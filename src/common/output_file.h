// The end of writing an output file, shared by the programs that write IGC files.
#pragma once

#include <cstdio>

// Closes out, the file just written at path, and tells whether all of it reached the file.
// A write error held by the stream (ferror) or a failing close (a full disk may show only
// when the last buffered block is flushed) gives false; the partial file at path is then
// removed when it is a regular file (never a device or a pipe named as the output), so that
// a cut-off file never looks like a finished one. The caller reports the failure.
bool close_output(FILE* out, const char* path);
