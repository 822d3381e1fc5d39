#include "vali/vali.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_identity.h"
#include "common/file_search.h"
#include "common/filout.h"
#include "common/record_walk.h"
#include "common/shown.h"
#include "common/version.h"
#include "vali/md5.h"
#include "vali/pubring.h"
#include "vali/verify.h"
#include "vali/verify_kvt.h"

namespace vali {
namespace {

// The verdict of a good CRC signature under --require-rsa.
constexpr const char* kCrcRefused = "type: CRC, not accepted: RSA signature required!";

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
      "Checks every file matching <filename> (wildcards * and ?) and prints one verdict line\r\n"
      "per file; the verdict of a good signature ends in \"integrity OK.\". Messages go to\r\n"
      "<textfile> when it is new, empty or an earlier message file of this program. A\r\n"
      "signature check writes the digested bytes to the file \"dbg\" in the current folder\r\n"
      "(no run writes it while \"dbg\" is a signed flight file or an IGC file).\r\n"
      "Exit status, for the last file: 65 (A) IGC file OK, 66 (B) binary flight file OK,\r\n"
      "67 (C) any other verdict, 68 (D) nothing matches, 69 (E) file not recognised;\r\n"
      "0 after the usage lines, 128+N ended by signal N.\r\n"
      "\r\n"
      "--require-rsa  a CRC-signed file does not pass (\"type: CRC, not accepted: RSA\r\n"
      "               signature required!\", exit status 67): a CRC signature proves\r\n"
      "               nothing against a forger. For validation servers.\r\n",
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

}  // namespace

int test_file(const char* pattern, int letter, bool require_rsa) {
  const path_parts parts = split_path(pattern);
  const std::vector<std::string> names = find_files(pattern);
  if (names.empty()) {
    std::fprintf(filout, "\r\nFile %s NOT found!\r\n", shown(pattern).c_str());
    return kExitNoMatch;
  }
  std::fputs("\r\n", filout);
  for (const std::string& name : names) {
    const std::string path = parts.dir + name;
    std::fprintf(filout, "Verifying file %s: ", shown(name).c_str());
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) continue;
    uint8_t head[8] = {};
    const size_t got = std::fread(head, 1, sizeof head, f);
    const uint8_t type = recognise_bytes(head, got);
    if (type == FILE_TYPE_NONE) std::fputs("Bad file specification\r\n", filout);
    std::rewind(f);
    if (type == FILE_TYPE_NONE) {
      letter = kExitUnknown;
    } else {
      flight_info info{};
      const spare_dump_target spare(f);
      const Verdict result = decode_verify(f, type, &info, nullptr);
      uint8_t code = verdict_code(result);
      if (code >= kVerdictCount) code = verdict_code(Verdict::bad_file);  // never past the table
      // A server that requires RSA takes no CRC signature, good or not.
      const bool refused = require_rsa && result == Verdict::crc_ok;
      const char* const message = refused ? kCrcRefused : verdict_message[code];
      if (info.signature_bits != 0)
        std::fprintf(filout, "len: %dbits, %s\r\n", info.signature_bits, message);
      else
        std::fprintf(filout, "%s\r\n", message);
      const bool good = !refused && (result == Verdict::crc_ok || result == Verdict::rsa_ok);
      letter = good ? (type == FILE_TYPE_BINARY ? kExitBinaryGood : kExitIgcGood) : kExitBad;
    }
    std::fclose(f);
  }
  return letter;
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
  banner();
  // --require-rsa, as a whole argument anywhere, is a switch; every other argument is a pattern
  // or the message file.
  bool require_rsa = false;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    if (is_arg(argv[i], "--require-rsa"))
      require_rsa = true;
    else
      rest.emplace_back(argv[i]);
  }
  if (rest.empty()) {
    usage();
    return 0;
  }
  command_args args = split_arguments(rest);
  message_file text;
  if (args.has_text_file) {
    if (take_message_file(args.text_file.c_str(), message_program::vali))
      args.patterns.push_back(args.text_file);
    if (filout != stdout) text.f = filout;
  }
  const dump_run dumps(filout);
  int letter = kExitUnknown;
  for (const std::string& pattern : args.patterns)
    letter = test_file(pattern.c_str(), letter, require_rsa);
  std::fflush(filout);
  return letter;
}

}  // namespace vali
