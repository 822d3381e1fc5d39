/*
 * Passes the command line to recorder::run and returns its exit status.
 */
#include "recorder/recorder.h"

int main(int argc, char** argv) { return recorder::run(argc, argv); }
