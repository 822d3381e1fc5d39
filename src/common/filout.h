// The message stream of each program: standard output, or the text file named on the
// command line. Shared by every module that prints a program message.
#pragma once

#include <cstdio>
#include <string_view>

extern FILE* filout;

// The program whose messages a message text file holds.
enum class message_program { conv, vali, data };

// True when head, the first bytes of an existing file, is how a message text file of that
// program begins (its first message, as the program writes it).
bool is_message_file(message_program who, std::string_view head);

// Makes path the message text file, so that no argument ever destroys a file that is not
// the program's own output: a file that does not exist is created; an existing regular file
// is replaced only when it is empty or is_message_file recognises it (an earlier message
// file of the same program); any other regular file stays byte for byte as it was. A name
// that is anything but a regular file (a symbolic link, dangling or not, a named pipe, a
// device, a folder) is never opened: path is opened without following a link in its last
// component and without waiting for the other end of a pipe.
// When path is not taken, "\r\nCan't open text file %s! Using stdout as output.\r\n" goes to
// filout (standard output) with the name shown escaped. Returns true when path names an
// existing regular file that was kept: the caller takes it as one more pattern, so that a
// file a shell expansion put last is still handled. A name that is no regular file is no
// pattern either.
bool take_message_file(const char* path, message_program who);
