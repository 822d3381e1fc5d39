// `kvt-keys sign`: signs an unsigned binary flight file as a signing recorder does, with the
// test kit's signing module (testkit/sign.h).
#pragma once

namespace keys {

// Command line of the signing tool; args after "sign". Refuses (exit status 1, the
// style_fault text on standard error) a file that is not in the style of the chosen
// signature. --help prints the usage to stdout. Returns the exit status.
int sign_main(int argc, char** argv);

}  // namespace keys
