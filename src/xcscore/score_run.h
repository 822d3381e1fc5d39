// kvt-score: the cross-country score of flight files, a line (or a JSON line) per file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace xcscore {

// What one file gave.
enum class file_outcome { scored, not_flight_file, unreadable };

// Scores the file at path and writes its line to out; JSON when json is set.
file_outcome score_file(const std::string& path, bool json, FILE* out);

// The program: "kvt-score [--json] FILE...". Exit status 0 when every file was scored, 1 when
// one was not a flight file or could not be read, 2 for a wrong command line.
int run(const std::vector<std::string>& args, FILE* out, FILE* err);

}  // namespace xcscore
