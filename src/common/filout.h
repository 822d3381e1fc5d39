// The message stream of each program: standard output, or the text file named on the
// command line. Shared by every module that prints a program message.
#pragma once

#include <cstdio>

extern FILE* filout;
