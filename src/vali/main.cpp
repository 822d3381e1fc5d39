/*
 * Passes the command line unchanged to vali::vali_main, whose result becomes the exit status.
 */
#include "vali/vali.h"

int main(int argc, char** argv) { return vali::vali_main(argc, argv); }
