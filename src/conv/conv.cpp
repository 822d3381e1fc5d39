#include "conv/conv.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/filout.h"
#include "common/run_outputs.h"
#include "common/shown.h"
#include "common/version.h"
#include "convert/conversion_messages.h"
#include "convert/convert_file.h"
#include "convert/flight_summary.h"
#include "format/record_walk.h"
#include "os/file_search.h"
#include "score/flight_score.h"

namespace conv {

namespace {

// " Summary: take-off ..., farthest F.F km" and " Score: TYPE D.DD km, P.PP points (XContest)"
// for the flight file in, read again from its start.
void print_summary(FILE* in) {
  std::rewind(in);
  std::vector<track_fix> fixes;
  read_track(in, &fixes);
  std::fprintf(filout, " Summary: %s\r\n", summary_text(summarise_track(fixes)).c_str());
  const score::xc_score s = score::score_xcontest(score::scoring_track(fixes));
  std::fprintf(filout, " Score: %s\r\n", score::score_text(s).c_str());
}

std::string banner_text() {
  return std::string(banner_start(message_program::conv)) + KVT_VERSION
         "\r\n"
         "          for KVT, PMW and WUZ flight recorder files\r\n";
}

void banner() { std::fputs(banner_text().c_str(), stdout); }

void usage() {
  std::fputs("\r\nUsage:    CONV-KVT <filename> <textfile>\r\n", filout);
  std::fputs("Examples: CONV-KVT 19950715.WUZ\r\n", filout);
  std::fputs("          CONV-KVT 19950715.WUZ MESSAGE.TXT\r\n", filout);
}

// --help: the usage lines and what a script needs to know.
void long_help() {
  usage();
  std::fputs(
      "\r\n"
      "Converts every binary flight file matching <filename> (wildcards * and ?) into an IGC\r\n"
      "file beside it; other files are named and left alone. Messages go to <textfile> when\r\n"
      "it is new, empty or an earlier message file of this program. A folder means every\r\n"
      "file in it; names are shown with the folder of their pattern. \"--\" ends the\r\n"
      "switches: what follows is a pattern (the last of two or more the message file).\r\n"
      "Exit status: 0 every match converted, 1 nothing matched or a file failed (not a\r\n"
      "binary flight file, cut short, not opened, not written), 128+N ended by signal N.\r\n"
      "--summary (a whole argument) adds two lines per converted file: take-off, landing,\r\n"
      "duration, highest altitudes, altitude gain, track length, farthest from take-off;\r\n"
      "then the optimal cross-country score under the XContest rules.\r\n",
      stdout);
}

// Converts one match; true when its IGC file was written whole from a whole flight file.
bool convert_one(const std::string& dir, const std::string& name, conversion_run& run) {
  const std::string in_path = dir + name;
  const std::string out_path = dir + name_stem(name) + ".IGC";
  // What became of the conversion, told on a line of its own when it failed.
  auto failed = [&](conversion outcome) {
    std::fputs(conversion_message(outcome, shown(in_path), shown(out_path)).c_str(), filout);
    return false;
  };
  flight_conversion c;
  const bool opened = c.open(in_path.c_str()) || c.outcome() != conversion::no_input;
  std::fprintf(filout, "\r\nInput file: %s\r\n", shown(in_path).c_str());
  // Held by another program, not readable, or gone since the search: a failure of its own.
  if (!opened) return failed(conversion::no_input);
  if (c.outcome() == conversion::not_flight_file) return failed(conversion::not_flight_file);
  std::fprintf(filout, "generating .... %s\r\n", shown(out_path).c_str());
  // A match whose IGC name is the match itself would be replaced by its own conversion.
  if (!c.check_output(out_path.c_str())) return failed(conversion::same_file);
  if (const std::string* first = run.written.source_of(out_path.c_str())) {
    std::fprintf(filout, " Not written: %s was written from %s in this run\r\n",
                 shown(out_path).c_str(), shown(*first).c_str());
    return false;
  }
  const conversion done = c.create(out_path.c_str()) ? c.write() : c.outcome();
  if (done == conversion::write_failed || done == conversion::cannot_write) return failed(done);
  run.written.add(out_path.c_str(), in_path);
  if (done == conversion::cut_short) failed(done);
  if (run.summary) print_summary(c.input());
  return done == conversion::converted;
}

}  // namespace

bool convert(const char* pattern, conversion_run& run) {
  std::fprintf(filout, "\r\nConverting to IGC format %s:", shown(pattern).c_str());
  // A folder stands for every file in it; the names are shown with the folder as given.
  const std::string search = search_pattern(pattern);
  const path_parts parts = split_path(search);
  const std::vector<std::string> names = find_files(search);
  if (names.empty()) {
    std::fprintf(filout, " File NOT found!\r\n");
    return false;
  }
  std::fprintf(filout, "\r\n");
  bool all_converted = true;
  for (const std::string& name : names)
    all_converted = convert_one(parts.dir, name, run) && all_converted;
  return all_converted;
}

int main(int argc, char** argv) {
  filout = stdout;
  const int64_t started = run_time();
  const std::vector<std::string> words(argv + 1, argv + argc);
  // --summary, --help and --version, as whole arguments anywhere before a "--", are
  // switches; every other argument is a pattern or the message file.
  command_args args = split_arguments(words, {"--summary", "--help", "--version"});
  if (answer_help_or_version(args.switches, "CONV-KVT", [] {
        banner();
        long_help();
      }))
    return 0;
  banner();
  conversion_run run;
  run.summary = args.has("--summary");
  if (args.patterns.empty()) {
    usage();
    return 0;
  }
  if (args.has_text_file && take_message_file(args.text_file.c_str(), message_program::conv,
                                              report_head(banner_text(), started, words)))
    args.patterns.push_back(args.text_file);
  // The banner is on stdout even when messages go to a file; keep the order on a terminal.
  std::fflush(stdout);
  bool ok = true;
  for (const std::string& pattern : args.patterns) ok = convert(pattern.c_str(), run) && ok;
  std::fflush(filout);
  return ok ? 0 : 1;
}

}  // namespace conv
