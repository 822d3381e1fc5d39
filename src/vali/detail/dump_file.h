// The dump file "dbg" of the digest run (vali/md5.h): where a dump may be written, and which
// open file is the dump. The digest run decides when it is written; this module decides that
// no other file is ever written through the name "dbg".
#pragma once

#include <cstdio>

// Opens "dbg" in the current folder for the dump and returns an unbuffered stream over it, or
// nullptr when no dump may be written. An existing "dbg" that is a regular file with no other
// name is written over in place (the digest run cuts it to each run's length): rewriting the
// pages a file already has costs the file system several times less than removing the file
// and creating it anew, or emptying it. Any other regular file of that name (a hard link to
// another file) is removed and "dbg" created exclusively; a symbolic link is never followed,
// and anything else of that name (folder, device, pipe), or a file kept out of the dump, means
// no dump. The stream has no buffer: the dump is written in large pieces, each one write.
FILE* open_dump_file();

// The files no dump is ever written into, from now on: the program's message file (may be
// null) and standard output. Replaces those given before.
void keep_out_of_dump(FILE* message_file);
void forget_kept_out_of_dump();

// True when f reads the dump file `dump` that open_dump_file gave, or, with dump null, the
// file named "dbg" in the current folder.
bool reads_dump_file(FILE* f, FILE* dump);
