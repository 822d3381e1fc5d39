// kvt-score: the cross-country score of flight files (xcscore/score_run.h).
#include <cstdio>
#include <string>
#include <vector>

#include "xcscore/score_run.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return xcscore::run(args, stdout, stderr);
}
