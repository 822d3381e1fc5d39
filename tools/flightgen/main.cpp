// kvt-flightgen: writes sample binary flight files (unsigned) into a folder, for the demo,
// the benchmarks and tests.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/version.h"
#include "testkit/flight_sample.h"
#include "testkit/flight_writer.h"

namespace {

// The caller picks the stream: asked-for help goes to stdout with exit code 0, a wrong command
// line gets the same text on stderr with exit code 2.
void usage(FILE* to) {
  std::fputs(
      "Usage: kvt-flightgen [options] [folder]\n"
      "  -n COUNT     number of flights (default 3)\n"
      "  -t SECONDS   duration of each flight in seconds, one fix a second (default 3600)\n"
      "  -b SECONDS   the recorder's count at the first fix, seconds after midnight of the\n"
      "               flight's day (default 36000); a count of 86400 or more is a clock that\n"
      "               counted on from the days before\n"
      "  -r           the recorder's clock starts again at 0 at midnight (by default its\n"
      "               count goes on from 86400)\n"
      "  -f SECONDS   seconds from one fix to the next (default 1)\n"
      "  -p           crc style: padding and unknown records among the records\n"
      "  -s SEED      seed of the first flight; flight i uses SEED + i (default 1)\n"
      "  -y STYLE     stream style: none, rsa or crc (default none; no signature is written)\n"
      "  -x MASK      fix extension mask, hexadecimal (default 2001: FXA and ENL)\n"
      "  -k MASK      K extension mask, hexadecimal (default 0088: GSP and HDT)\n"
      "  -e EXT       file name extension (default KVT)\n"
      "  -i           print a line per flight: file, fix count, then time (s), latitude and\n"
      "               longitude (1/60000 degree) of the first and of the last fix\n"
      "  --help, --version\n"
      "Files are named SAMPLE001.<EXT>, SAMPLE002.<EXT>, ... in the folder (default .).\n",
      to);
}

// Takes the number only if the whole string is one: "12" passes, "12x" stops at the x and fails.
// *out is written on success alone, so a failed parse leaves the caller's value as it was.
bool parse_number(const char* s, int base, unsigned long max, unsigned long* out) {
  char* end = nullptr;
  // strtoul sets errno on overflow but does not clear it on success; a leftover value would reject
  // a good number.
  errno = 0;
  const unsigned long v = std::strtoul(s, &end, base);
  // end == s means no digits were found, which also covers an empty string.
  if (errno || end == s || *end || v > max) return false;
  *out = v;
  return true;
}

}  // namespace

// Exit codes: 0 for success, 1 when a file cannot be created or written, 2 for a wrong command
// line.
int main(int argc, char** argv) {
  sample_options o;
  unsigned long count = 3, value = 0;
  std::string folder = ".", ext = "KVT";
  bool info = false;
  // Each ++i sits behind the name and has_value tests, so a value is consumed only by its own
  // option. When the value is bad, a still holds the option's name, no later branch matches it,
  // and the chain ends at the usage text. The branch for -n is empty because parse_number stores
  // straight into count.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "-h" || a == "--help") {
      usage(stdout);
      return 0;
    } else if (a == "--version") {
      std::puts("kvt-flightgen " KVT_VERSION);
      return 0;
    } else if (a == "-n" && has_value && parse_number(argv[++i], 10, 100000, &count)) {
    } else if (a == "-t" && has_value && parse_number(argv[++i], 10, 0x7FFFFFFF, &value)) {
      o.duration_s = static_cast<uint32_t>(value);
    } else if (a == "-b" && has_value && parse_number(argv[++i], 10, 0x7FFFFFFF, &value)) {
      o.start_time = static_cast<int32_t>(value);
    } else if (a == "-r") {
      o.clock = recorder_clock::starts_again;
    } else if (a == "-f" && has_value && parse_number(argv[++i], 10, 3600, &value) && value > 0) {
      // The limit of 3600 fits 16 bits; an interval of 0 parses but fails the condition and ends
      // at the usage text.
      o.fix_interval_s = static_cast<uint16_t>(value);
    } else if (a == "-p") {
      o.padding_and_unknown = true;
    } else if (a == "-s" && has_value && parse_number(argv[++i], 10, 0xFFFFFFFF, &value)) {
      o.seed = static_cast<uint32_t>(value);
    } else if (a == "-x" && has_value && parse_number(argv[++i], 16, 0x7FFF, &value)) {
      o.fix_mask = static_cast<uint16_t>(value);
    } else if (a == "-k" && has_value && parse_number(argv[++i], 16, 0x7FFF, &value)) {
      o.k_mask = static_cast<uint16_t>(value);
    } else if (a == "-i") {
      info = true;
    } else if (a == "-e" && has_value) {
      ext = argv[++i];
    } else if (a == "-y" && has_value) {
      const std::string s = argv[++i];
      if (s == "none")
        o.style = signing_style::none;
      else if (s == "rsa")
        o.style = signing_style::rsa;
      else if (s == "crc")
        o.style = signing_style::crc;
      else {
        std::fprintf(stderr, "kvt-flightgen: unknown style %s\n", s.c_str());
        return 2;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      // Known options with a missing or bad value land here too. A lone "-" does not: it is taken
      // as a folder name.
      usage(stderr);
      return 2;
    } else {
      folder = a;
    }
  }
  // An empty folder stays empty, as a slash added to it would point at the root directory.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // A clock that starts again at midnight shows times of day only.
  if (o.clock == recorder_clock::starts_again && o.start_time >= 86400) {
    // Tested after the loop so that -r and -b may come in either order.
    std::fputs("kvt-flightgen: -r takes a start time below 86400\n", stderr);
    return 2;
  }
  o.keep_fixes = false;
  // o.seed is overwritten for each flight, so the sum needs the original value; it wraps at 32
  // bits.
  const uint32_t first_seed = o.seed;
  for (unsigned long n = 0; n < count; ++n) {
    o.seed = first_seed + static_cast<uint32_t>(n);
    // Runs from 1 to 255 and starts over: n = 254 gives 255, n = 255 gives 1, where a plain n + 1
    // would be cut to 0.
    o.flight_number = static_cast<uint8_t>(n % 255 + 1);
    const sample_flight s = generate_sample_flight(o);
    const std::vector<uint8_t> bytes = finish_flight(s.stream, s.decrypt);
    char name[64];
    // Three digits are a minimum width: n = 999 gives SAMPLE1000.
    std::snprintf(name, sizeof name, "SAMPLE%03lu.", n + 1);
    const std::string path = folder + name + ext;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
      std::fprintf(stderr, "kvt-flightgen: cannot create %s: %s\n", path.c_str(),
                   std::strerror(errno));
      return 1;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; it can fail itself
    // when the last buffered bytes do not reach the disk.
    if (std::fclose(f) != 0 || !ok) {
      std::fprintf(stderr, "kvt-flightgen: cannot write %s\n", path.c_str());
      std::remove(path.c_str());
      return 1;
    }
    if (info)
      std::printf("%s %zu %d %d %d %d %d %d\n", path.c_str(), s.fix_count, s.first_fix.time,
                  s.first_fix.latitude, s.first_fix.longitude, s.last_fix.time, s.last_fix.latitude,
                  s.last_fix.longitude);
  }
  return 0;
}
