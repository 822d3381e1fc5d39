/*
 * Passes the command line to conv::main, whose result becomes the exit status.
 */
#include "conv/conv.h"

int main(int argc, char** argv) { return conv::main(argc, argv); }
