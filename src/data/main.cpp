/*
 * Hands the command line to data::main, whose result becomes the exit status.
 */
#include "data/data_main.h"

int main(int argc, char** argv) { return data::main(argc, argv); }
