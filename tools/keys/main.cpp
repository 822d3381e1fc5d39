/*
 * Hands the command line to keys_main and returns its status.
 */
#include "keys/keygen.h"

int main(int argc, char** argv) { return keys::keys_main(argc, argv); }
