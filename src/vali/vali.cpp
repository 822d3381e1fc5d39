#include "vali/vali.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/filout.h"
#include "common/shown.h"
#include "common/version.h"
#include "format/recognise.h"
#include "format/record_walk.h"
#include "os/file_identity.h"
#include "os/file_kind.h"
#include "os/file_names.h"
#include "os/file_search.h"
#include "os/read_open.h"
#include "vali/md5.h"
#include "vali/pubring.h"
#include "vali/report.h"
#include "vali/sha256.h"
#include "vali/verify.h"
#include "vali/verify_igc.h"
#include "vali/verify_kvt.h"

namespace vali {
namespace {

// The two banner lines, the second saying which keys the program carries.
std::string banner_text() {
  return std::string(banner_start(message_program::vali)) + KVT_VERSION "\r\n" +
         (kvt_test_keys ? "Uses the published TEST keys: anyone can sign with them, "
                          "NOT for official validation.\r\n"
                        : "Uses the maker's key set for official validation.\r\n");
}

void banner() { std::fputs(banner_text().c_str(), stdout); }

void usage() {
  std::fputs("\r\nUsage:    VALI-KVT <filename> <textfile>\r\n", filout);
  std::fputs("Examples: VALI-KVT 19950715.WUZ\r\n", filout);
  std::fputs("          VALI-KVT 63AW01A1.IGC\r\n", filout);
  std::fputs("          VALI-KVT 19950715.WUZ MESSAGE.TXT\r\n", filout);
}

// --help: the usage lines and what a script or a validation server needs to know.
void long_help() {
  usage();
  std::fputs(
      "\r\n"
      "Checks every file matching <filename> (wildcards * and ?) and prints one\r\n"
      "verdict line per file; the verdict of a good signature ends in \"integrity OK.\".\r\n"
      "When more than one file was checked, a summary line follows. Messages go to\r\n"
      "<textfile> when it is new, empty or an earlier message file of this program.\r\n"
      "A signature check writes the digested bytes to the file \"dbg\" in the current\r\n"
      "folder (no run writes it while \"dbg\" is a signed flight file or an IGC file).\r\n"
      "A pattern leaves out the run's own outputs (the message file, standard output),\r\n"
      "the file \"dbg\" of the current folder and message files of earlier runs; a name\r\n"
      "given alone is always checked. A folder means every file in it. Names\r\n"
      "are shown with the folder of their pattern. \"--\" ends the switches: what\r\n"
      "follows is a pattern (the last of two or more the message file).\r\n"
      "Exit status, whatever the order of the files: 67 (C) when a recognised file\r\n"
      "failed its check; else 69 (E) when a file was not recognised or not opened;\r\n"
      "else 68 (D) when a pattern matches nothing; else 65 (A) if all files were IGC\r\n"
      "files, 66 (B) if not. 0 after the usage lines, 128+N ended by signal N.\r\n"
      "\r\n"
      "--require-rsa  a CRC-signed file does not pass (\"type: CRC, not accepted: RSA\r\n"
      "               signature required!\", exit status 67): a CRC signature proves\r\n"
      "               nothing against a forger. For validation servers.\r\n"
      "--why          after each failing verdict, a line \"    reason: ...\": the line or\r\n"
      "               record that broke the check, or what failed; after a passing one\r\n"
      "               of an older form, a line \"    note: ...\".\r\n"
      "--json         JSON Lines instead of the banner and the verdict lines: for each\r\n"
      "               file file, kind, maker, signature, bits, verdict, pass, reason,\r\n"
      "               notes, sha256 and test_keys, then {\"summary\":{\"files\":N,\"ok\":K,\r\n"
      "               \"failed\":M,...}} with the count of each group and the exit\r\n"
      "               letter. Other messages go to standard error.\r\n"
      "--no-dump      write no dump \"dbg\": for servers and large files.\r\n"
      "--help         this help; --version the version. Both check nothing.\r\n",
      stdout);
}

// Closes the message text file when the program ends.
struct message_file {
  FILE* f = nullptr;
  ~message_file() {
    if (f) {
      std::fclose(f);
      filout = stdout;
    }
  }
};

// While a file is checked that is itself the dump file "dbg" of the current folder (the same
// file, by any name), the digest run writes no dump: creating the dump would replace the flight
// file under check. The verdict does not depend on the dump.
class spare_dump_target {
 public:
  explicit spare_dump_target(FILE* checked) : was_on_(md5_dump()) {
    if (was_on_ && md5_dump_target_is(checked)) md5_set_dump(false);
  }
  ~spare_dump_target() { md5_set_dump(was_on_); }
  spare_dump_target(const spare_dump_target&) = delete;
  spare_dump_target& operator=(const spare_dump_target&) = delete;

 private:
  bool was_on_;
};

// Every dump begins like a binary flight file, so no name or first bytes tell a dump from a
// flight. True when the file "dbg" of the current folder is an IGC file, or a binary flight
// file with a signature record the check reaches (a dump never holds one: the digest stops
// before the signature): such a file is a flight log, and no dump of this run replaces it.
// Anything that is not a regular file is left to the dump's own rules.
bool dump_file_holds_flight() {
  if (!name_is_regular_file("dbg")) return false;
  const int fd = open_unfollowed("dbg", O_RDONLY);
  if (fd < 0) return false;
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    close(fd);
    return false;
  }
  uint8_t head[8] = {};
  const size_t got = std::fread(head, 1, sizeof head, f);
  const uint8_t type = recognise_bytes(head, got);
  bool flight = type == FILE_TYPE_IGC;
  if (type == FILE_TYPE_BINARY) {
    std::rewind(f);
    const bool was_on = md5_dump();
    md5_set_dump(false);
    flight = reaches_signature_record(f);
    md5_set_dump(was_on);
  }
  std::fclose(f);
  return flight;
}

// The dump run of the program: decided and opened once for all its files.
struct dump_run {
  explicit dump_run(FILE* message_file) : was_on(md5_dump()) {
    if (dump_file_holds_flight()) md5_set_dump(false);
    md5_begin_dump_run(message_file);
  }
  ~dump_run() {
    md5_end_dump_run();
    md5_set_dump(was_on);
  }
  dump_run(const dump_run&) = delete;
  dump_run& operator=(const dump_run&) = delete;
  bool was_on;
};

// True when f and g read one file.
bool same_open_file(FILE* f, FILE* g) { return ::same_open_file(fileno(f), fileno(g)); }

// True when a pattern with wildcards leaves out the file that path (found as name) names: an
// output of this run (the message text file, standard output when it is a file), the dump
// "dbg" of the current folder (whatever it holds: this program's dump, as a rule), or a
// message file of an earlier run of this program (recognised by its first line).
bool left_out_of_pattern(const char* path, const std::string& name) {
  FILE* f = open_file(path, "rb");
  if (!f) return false;
  bool out = (filout != stdout && same_open_file(f, filout)) || same_open_file(f, stdout) ||
             (dos_match("dbg", name) && same_file(f, "dbg"));
  if (!out) {
    // As much as the recognition of a message file reads.
    char head[4096];
    const size_t got = std::fread(head, 1, sizeof head, f);
    out = got > 0 && is_message_file(message_program::vali, std::string_view(head, got));
  }
  std::fclose(f);
  return out;
}

// True when the path ends in ".IGC", in any case.
bool igc_name(const std::string& path) {
  static constexpr char kIgc[] = ".igc";
  if (path.size() < 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    const char c = path[path.size() - 4 + i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != kIgc[i]) return false;
  }
  return true;
}

// Recognises the open file f and checks it with its verifier, into *c. A file named as an IGC
// file is read by other programs as IGC text, whatever it holds, so it is checked as IGC text
// only: binary content under such a name is not recognised.
void check_open_file(FILE* f, bool require_rsa, file_check* c) {
  uint8_t head[8] = {};
  const size_t got = std::fread(head, 1, sizeof head, f);
  c->type = recognise_bytes(head, got);
  std::rewind(f);
  if (c->type == FILE_TYPE_BINARY && igc_name(c->path)) {
    c->type = FILE_TYPE_NONE;
    c->binary_named_igc = true;
    return;
  }
  if (c->type == FILE_TYPE_NONE) {
    // Another maker's IGC file shows its A line and the H lines after it within the first
    // kilobytes.
    uint8_t text[4096];
    const size_t read = std::fread(text, 1, sizeof text, f);
    c->foreign = foreign_igc(text, read, &c->maker);
    return;
  }
  flight_info info{};
  const spare_dump_target spare(f);
  const verify_result result = check_file(f, c->type, &info, program_context());
  c->verdict = result.verdict;
  c->why = result.why;
  // A server that requires RSA takes no CRC signature, good or not.
  c->refused = require_rsa && c->verdict == Verdict::crc_ok;
  c->bits = info.signature_bits;
  if (std::strcmp(info.manufacturer, "???") != 0) c->maker = info.manufacturer;
  c->unwrapped_times = c->type == FILE_TYPE_IGC && result.unwrapped_times;
}

}  // namespace

int test_file(const char* pattern, run_report& run, const run_options& options) {
  // A folder stands for every file in it; the names are shown with the folder as given.
  const std::string search = search_pattern(pattern);
  const path_parts parts = split_path(search);
  // A name given without wildcards is always checked; a pattern leaves out the run's own
  // outputs.
  const bool wildcards = search.find_first_of("*?") != std::string::npos;
  std::vector<std::string> names;
  for (std::string& name : find_files(search)) {
    if (!wildcards || !left_out_of_pattern((parts.dir + name).c_str(), name))
      names.push_back(std::move(name));
  }
  if (names.empty()) {
    std::fprintf(options.json ? stderr : filout, "\r\nFile %s NOT found!\r\n",
                 shown(pattern).c_str());
    run.no_match();
    return run.exit_letter();
  }
  if (!options.json) std::fputs("\r\n", filout);
  for (const std::string& name : names) {
    file_check c;
    c.path = parts.dir + name;
    if (!options.json) std::fprintf(filout, "Verifying file %s: ", shown(c.path).c_str());
    // A file that cannot be opened (held by another program, not readable) gets a verdict
    // line of its own with the system's reason, and does not pass.
    FILE* f = open_to_read(c.path.c_str(), &c.open_failure);
    if (f) {
      c.opened = true;
      check_open_file(f, options.require_rsa, &c);
    }
    if (!options.json) {
      std::fprintf(filout, "%s\r\n", verdict_text(c).c_str());
      if (options.why && !passed(c))
        std::fprintf(filout, "    reason: %s\r\n", reason_text(c).c_str());
      if (options.why)
        for (const std::string& note : notes(c))
          std::fprintf(filout, "    note: %s\r\n", note.c_str());
    } else {
      sha256_sum sha{};
      bool hashed = false;
      if (f) {
        std::rewind(f);
        hashed = sha256_of_stream(f, &sha);
      }
      std::fprintf(filout, "%s\n", json_line(c, hashed ? &sha : nullptr, kvt_test_keys).c_str());
    }
    if (f) std::fclose(f);
    run.add(c);
  }
  return run.exit_letter();
}

int vali_main(int argc, char** argv) {
  filout = stdout;
  const int64_t started = run_time();
  const std::vector<std::string> words(argv + 1, argv + argc);
  // --require-rsa, --why, --json, --no-dump, --help and --version, as whole arguments
  // anywhere before a "--", are switches; every other argument is a pattern or the message
  // file.
  command_args args = split_arguments(
      words, {"--require-rsa", "--why", "--json", "--no-dump", "--help", "--version"});
  if (answer_help_or_version(args.switches, "VALI-KVT", [] {
        banner();
        long_help();
      }))
    return 0;
  run_options options;
  options.require_rsa = args.has("--require-rsa");
  options.why = args.has("--why");
  options.json = args.has("--json");
  // The JSON report is all that standard output holds: no banner, and the other messages go
  // to standard error.
  if (!options.json) banner();
  if (args.patterns.empty()) {
    if (options.json) filout = stderr;
    usage();
    filout = stdout;
    return 0;
  }
  message_file text;
  if (args.has_text_file) {
    if (options.json) filout = stderr;
    // A report says what wrote it, when and how; a JSON report says it in its summary.
    const std::string head = options.json ? "" : report_head(banner_text(), started, words);
    if (take_message_file(args.text_file.c_str(), message_program::vali, head))
      args.patterns.push_back(args.text_file);
    if (filout == stderr) filout = stdout;
    if (filout != stdout) text.f = filout;
  }
  // --no-dump: no check of the run writes "dbg" (servers keep big uploads' dumps off disk).
  if (args.has("--no-dump")) md5_set_dump(false);
  const dump_run dumps(filout);
  run_report run;
  for (const std::string& pattern : args.patterns) test_file(pattern.c_str(), run, options);
  if (options.json)
    std::fprintf(filout, "%s\n", json_summary(run, kvt_test_keys, utc_text(started, true)).c_str());
  else if (run.files() > 1)
    std::fprintf(filout, "\r\n%s\r\n", run.summary_line().c_str());
  std::fflush(filout);
  return run.exit_letter();
}

}  // namespace vali
