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

void banner() {
  std::fputs("VALI-KVT  integrity check of KVT flight logs, version " KVT_VERSION "\r\n", stdout);
  if (kvt_test_keys)
    std::fputs(
        "Uses the published TEST keys: anyone can sign with them, "
        "NOT for official validation.\r\n",
        stdout);
  else
    std::fputs("Uses the maker's key set for official validation.\r\n", stdout);
}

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
      "A pattern leaves out the run's own outputs (the message file, the dump \"dbg\");\r\n"
      "a name given alone is always checked.\r\n"
      "Exit status: the first file that did not pass decides, 67 (C) a recognised\r\n"
      "file, 69 (E) a file not recognised; else 68 (D) when a pattern matches nothing;\r\n"
      "when every file passed, 65 (A) if all were IGC files, else 66 (B). 0 after the\r\n"
      "usage lines, 128+N ended by signal N.\r\n"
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
      "               \"failed\":M}}. Other messages go to standard error.\r\n"
      "--help         this help; --version the version. Both check nothing.\r\n",
      stdout);
}

bool is_arg(const char* arg, const char* whole) { return std::strcmp(arg, whole) == 0; }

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
  struct stat st {};
  if (!name_status("dbg", &st) || !S_ISREG(st.st_mode)) return false;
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

// True when path names an output of this run: the message text file, standard output when it
// is a file, or the dump "dbg" that this run writes (a regular file of one name while dumps
// are on; "dbg" as a flight log, a link or a second name of another file is no dump).
bool own_output(const char* path) {
  FILE* f = open_file(path, "rb");
  if (!f) return false;
  bool own = (filout != stdout && same_open_file(f, filout)) || same_open_file(f, stdout);
  struct stat st {};
  if (!own && md5_dump() && name_status("dbg", &st) && S_ISREG(st.st_mode) && st.st_nlink == 1)
    own = md5_dump_target_is(f);
  std::fclose(f);
  return own;
}

// True when the file that f reads (at its start) is an IGC file of another maker: its first
// line is an A record (A, the maker's three-character code and at least three characters of
// the recorder's id, capitals and digits) and its second an H record. *code gets the code.
bool other_makers_igc(FILE* f, std::string* code) {
  uint8_t head[256];
  const size_t got = std::fread(head, 1, sizeof head, f);
  if (got < 8 || head[0] != 'A') return false;
  for (size_t i = 1; i <= 6; ++i) {
    if (!(head[i] >= 'A' && head[i] <= 'Z') && !(head[i] >= '0' && head[i] <= '9')) return false;
  }
  size_t i = 7;
  while (i < got && head[i] != '\r' && head[i] != '\n') ++i;
  if (i < got && head[i] == '\r') ++i;
  if (i < got && head[i] == '\n') ++i;
  if (i >= got || head[i] != 'H') return false;
  code->assign(reinterpret_cast<const char*>(head) + 1, 3);
  return true;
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
    c->foreign = other_makers_igc(f, &c->maker);
    return;
  }
  flight_info info{};
  const spare_dump_target spare(f);
  c->verdict = decode_verify(f, c->type, &info, nullptr, &c->why);
  // A server that requires RSA takes no CRC signature, good or not.
  c->refused = require_rsa && c->verdict == Verdict::crc_ok;
  c->bits = info.signature_bits;
  if (std::strcmp(info.manufacturer, "???") != 0) c->maker = info.manufacturer;
  c->unwrapped_times = c->type == FILE_TYPE_IGC && verify_igc_unwrapped_times();
}

}  // namespace

int test_file(const char* pattern, run_report& run, const run_options& options) {
  const path_parts parts = split_path(pattern);
  // A name given without wildcards is always checked; a pattern leaves out the run's own
  // outputs.
  const bool wildcards = std::strpbrk(pattern, "*?") != nullptr;
  std::vector<std::string> names;
  for (std::string& name : find_files(pattern)) {
    if (!wildcards || !own_output((parts.dir + name).c_str())) names.push_back(std::move(name));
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
    if (!options.json) std::fprintf(filout, "Verifying file %s: ", shown(name).c_str());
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
  for (int i = 1; i < argc; ++i) {
    if (is_arg(argv[i], "--version")) {
      std::fputs("VALI-KVT " KVT_VERSION "\r\n", stdout);
      return 0;
    }
    if (is_arg(argv[i], "--help")) {
      banner();
      long_help();
      return 0;
    }
  }
  // --require-rsa, --why and --json, as whole arguments anywhere, are switches; every other
  // argument is a pattern or the message file.
  run_options options;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    if (is_arg(argv[i], "--require-rsa"))
      options.require_rsa = true;
    else if (is_arg(argv[i], "--why"))
      options.why = true;
    else if (is_arg(argv[i], "--json"))
      options.json = true;
    else
      rest.emplace_back(argv[i]);
  }
  // The JSON report is all that standard output holds: no banner, and the other messages go
  // to standard error.
  if (!options.json) banner();
  if (rest.empty()) {
    if (options.json) filout = stderr;
    usage();
    filout = stdout;
    return 0;
  }
  command_args args = split_arguments(rest);
  message_file text;
  if (args.has_text_file) {
    if (options.json) filout = stderr;
    if (take_message_file(args.text_file.c_str(), message_program::vali))
      args.patterns.push_back(args.text_file);
    if (filout == stderr) filout = stdout;
    if (filout != stdout) text.f = filout;
  }
  const dump_run dumps(filout);
  run_report run;
  for (const std::string& pattern : args.patterns) test_file(pattern.c_str(), run, options);
  if (options.json)
    std::fprintf(filout, "%s\n", json_summary(run).c_str());
  else if (run.files() > 1)
    std::fprintf(filout, "\r\n%s\r\n", run.summary_line().c_str());
  std::fflush(filout);
  return run.exit_letter();
}

}  // namespace vali
