#include "recorder/recorder.h"

#include "common/version.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/crc_eng.h"
#include "common/version.h"
#include "common/flight_writer.h"
#include "common/read_eng.h"
#include "serial/com.h"
#include "serial/com_termios.h"
#include "vali/sign.h"

namespace recorder {

namespace {

constexpr uint8_t SYN = 0x16, ACK = 0x06, STX = 0x02, NAK = 0x15;
constexpr uint8_t CMD_LOGBOOK = 0xCD, CMD_SELECT = 0xCE, CMD_SIZES = 0xCC, CMD_BLOCK_FIRST = 0xE6,
                  CMD_BLOCK_LAST = 0xF5, CMD_DECRYPT = 0xCB, CMD_MEMINFO = 0xD1;
constexpr int kBlocks = 16;

using clock_type = std::chrono::steady_clock;

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

std::string text_field(const uint8_t* p, size_t width) {
  size_t n = 0;
  while (n < width && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

void put_text(uint8_t* p, size_t width, const std::string& s) {
  const size_t n = std::min(s.size(), width - 1);
  std::memcpy(p, s.data(), n);
  std::memset(p + n, 0, width - n);
}

std::string clock_text(int32_t t) {
  if (t < 0) t = 0;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%2d:%02d:%02d", (t / 3600) % 24, (t % 3600) / 60, t % 60);
  return buf;
}

bool parse_number(const std::string& s, unsigned long max, unsigned long* out, int base = 10) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(s.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || v > max || s[0] == '-' || s[0] == '+') return false;
  *out = v;
  return true;
}

std::string command_name(int command) {
  switch (command) {
    case SYN:
      return "SYN";
    case ANY_BLOCK:
      return "block";
    case CMD_LOGBOOK:
      return "CD logbook";
    case CMD_SELECT:
      return "CE select";
    case CMD_SIZES:
      return "CC sizes";
    case CMD_DECRYPT:
      return "CB decrypt";
    case CMD_MEMINFO:
      return "D1 meminfo";
    default:
      break;
  }
  char buf[32];
  if (command >= CMD_BLOCK_FIRST && command <= CMD_BLOCK_LAST)
    std::snprintf(buf, sizeof buf, "%02X block %d", command, command - CMD_BLOCK_FIRST);
  else
    std::snprintf(buf, sizeof buf, "%02X", command);
  return buf;
}

const char* kind_name(fault_kind k) {
  switch (k) {
    case fault_kind::corrupt:
      return "corrupt";
    case fault_kind::cut:
      return "cut";
    case fault_kind::silent:
      return "silent";
    case fault_kind::refuse:
      return "refuse";
    case fault_kind::delay:
      return "delay";
    case fault_kind::pause:
      return "pause";
  }
  return "?";
}

long line_speed(int fd) {
  termios t{};
  if (fd < 0 || tcgetattr(fd, &t) != 0) return 0;
  struct {
    speed_t code;
    long bps;
  } const table[] = {{B1200, 1200},   {B2400, 2400},     {B4800, 4800},
                     {B9600, 9600},   {B19200, 19200},   {B38400, 38400},
                     {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
  const speed_t code = cfgetospeed(&t);
  for (const auto& e : table)
    if (e.code == code) return e.bps;
  return 0;
}

}  // namespace

// ---- Flights -----------------------------------------------------------------------------

bool split_flight_file(const std::vector<uint8_t>& file, const std::string& origin,
                       flight_image* out, std::string* error) {
  if (file.size() < 256 + 10) {
    *error =
        origin + ": too short for a binary flight file (" + std::to_string(file.size()) + " bytes)";
    return false;
  }
  if (std::memcmp(file.data() + 1, FILE_MAGIC, 7) != 0) {
    *error = origin + ": not a binary flight file (no STReRAZ at byte 1)";
    return false;
  }
  out->stream.assign(file.begin(), file.end() - 256);
  std::copy(file.end() - 256, file.end(), out->decrypt.begin());
  out->origin = origin;
  return true;
}

flight_facts read_facts(const flight_image& flight) {
  flight_facts f;
  const std::vector<uint8_t>& s = flight.stream;
  uint16_t fix_ext = 0, k_ext = 0;
  int32_t origin = 0;
  bool have_fix = false;
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t tag = s[i];
    if (tag == TAG_PADDING) {
      ++i;
      continue;
    }
    const uint16_t len = record_payload_length(tag, fix_ext, k_ext, flight.decrypt.data());
    if (i + 1 + len > s.size()) break;
    const uint8_t* p = s.data() + i + 1;
    if (is_text_tag(tag)) {
      const std::string line(reinterpret_cast<const char*>(p), len);
      for (const char* key : {"HFPLTPILOTINCHARGE:", "HFPLTPILOT:"})
        if (line.rfind(key, 0) == 0 && f.pilot.empty()) f.pilot = line.substr(std::strlen(key));
      if (line.rfind("HFFTYFRTYPE:", 0) == 0) f.recorder_type = line.substr(12);
    } else {
      switch (tag) {
        case TAG_START:
          f.flight_of_day = p[8];
          break;
        case TAG_DATE: {
          char buf[16];
          std::snprintf(buf, sizeof buf, "%02u.%02u.%02u", p[0] % 100u, p[1] % 100u,
                        be16(p + 2) % 100u);
          f.date = buf;
          break;
        }
        case TAG_IDENTITY: {
          uint16_t v = 0;
          for (int k = 3; k < 8 && p[k] >= '0' && p[k] <= '9'; ++k)
            v = static_cast<uint16_t>(v * 10 + (p[k] - '0'));
          f.serial = v;
          break;
        }
        case TAG_HEADER:
          f.pilot = text_field(p + HDR_PILOT, 19);
          break;
        case TAG_FIX_MASK:
          fix_ext = count_extensions(be16(p + 2));
          break;
        case TAG_K_MASK:
          k_ext = count_extensions(be16(p + 2));
          break;
        case TAG_ORIGIN:
          origin = static_cast<int32_t>(be32(p));
          break;
        case TAG_FIX_VALID:
        case TAG_FIX_INVALID: {
          const int32_t t = origin + be16(p);
          if (!have_fix) f.takeoff = t;
          f.landing = t;
          have_fix = true;
          break;
        }
        default:
          break;
      }
    }
    i += 1u + len;
    if (tag == TAG_END) break;
  }
  return f;
}

// ---- Faults and options ------------------------------------------------------------------

bool parse_fault(const std::string& text, fault* out, std::string* error) {
  fault f;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) {
    *error = "fault \"" + text + "\" is not WHAT:KIND[=ARG][@LIST]";
    return false;
  }
  std::string what = text.substr(0, colon);
  std::string rest = text.substr(colon + 1);
  std::string list;
  if (const size_t at = rest.find('@'); at != std::string::npos) {
    list = rest.substr(at + 1);
    rest = rest.substr(0, at);
  }
  std::string arg;
  if (const size_t eq = rest.find('='); eq != std::string::npos) {
    arg = rest.substr(eq + 1);
    rest = rest.substr(0, eq);
    f.has_arg = true;
  }
  for (char& c : what) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct {
    const char* name;
    const char* alias;
    int command;
  } const names[] = {
      {"syn", "16", SYN},           {"logbook", "cd", CMD_LOGBOOK}, {"select", "ce", CMD_SELECT},
      {"sizes", "cc", CMD_SIZES},   {"decrypt", "cb", CMD_DECRYPT}, {"meminfo", "d1", CMD_MEMINFO},
      {"block", "block", ANY_BLOCK}};
  bool found = false;
  for (const auto& n : names)
    if (what == n.name || what == n.alias) {
      f.command = n.command;
      found = true;
    }
  unsigned long code = 0;
  if (!found && parse_number(what, 0xFF, &code, 16) && code >= CMD_BLOCK_FIRST &&
      code <= CMD_BLOCK_LAST && what.size() == 2) {
    f.command = static_cast<int>(code);
    found = true;
  }
  if (!found) {
    *error = "fault \"" + text + "\": unknown command \"" + what +
             "\" (syn, logbook, select, sizes, block, E6..F5, decrypt, meminfo)";
    return false;
  }
  const std::pair<const char*, fault_kind> kinds[] = {
      {"corrupt", fault_kind::corrupt}, {"cut", fault_kind::cut},
      {"silent", fault_kind::silent},   {"refuse", fault_kind::refuse},
      {"delay", fault_kind::delay},     {"pause", fault_kind::pause}};
  found = false;
  for (const auto& [name, kind] : kinds)
    if (rest == name) {
      f.kind = kind;
      found = true;
    }
  if (!found) {
    *error = "fault \"" + text + "\": unknown kind \"" + rest +
             "\" (corrupt, cut, silent, refuse, delay, pause)";
    return false;
  }
  if (f.has_arg) {
    unsigned long v = 0;
    if (!parse_number(arg, 600000, &v)) {
      *error = "fault \"" + text + "\": \"" + arg + "\" is not a number";
      return false;
    }
    f.arg = static_cast<uint32_t>(v);
  } else if (f.kind == fault_kind::delay || f.kind == fault_kind::pause) {
    f.arg = 500;
  }
  size_t pos = 0;
  while (!list.empty() && pos <= list.size()) {
    const size_t comma = std::min(list.find(',', pos), list.size());
    const std::string item = list.substr(pos, comma - pos);
    const size_t dash = item.find('-');
    unsigned long a = 0, b = 0;
    const bool ok = dash == std::string::npos
                        ? parse_number(item, 1000000, &a) && (b = a, true)
                        : parse_number(item.substr(0, dash), 1000000, &a) &&
                              parse_number(item.substr(dash + 1), 1000000, &b);
    if (!ok || a == 0 || b < a) {
      *error = "fault \"" + text + "\": occurrence \"" + item + "\" is not N or N-M (from 1)";
      return false;
    }
    f.occurrences.emplace_back(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
    pos = comma + 1;
  }
  *out = f;
  return true;
}

std::string usage() {
  return R"(Usage: kvt-recorder [switches] [FLIGHT-FILE...]

Plays a KVT flight recorder on a serial line so that download programs can be tested
without hardware. It opens a pseudo-terminal (or the device given with --device), prints
the device path as the first line of its output, and serves the host until it is ended
with Ctrl+C (SIGINT) or SIGTERM. It answers the wake-up SYN with ACK and the commands
0xCD (logbook), 0xCE (select range), 0xCC (block sizes), 0xE6+n (data block n),
0xCB (decrypt table) and 0xD1 (memory layout).

Flights are the binary flight files named on the command line and/or generated samples.
They lie in memory one after another; a flight that passes the last page goes on at the
first. A selected range runs from its start address up to, not including, its end address.

Flights and memory:
  --flights N          also serve N (up to 200) generated sample flights, signed as a
                       recorder signs them
  --style S            signature of the samples: crc, rsa, mixed (default: crc, rsa, ...)
                       or none (unsigned)
  --flight-seconds N   length of each sample flight in seconds of fixes (default 1200)
  --key K              RSA key of the samples: builtin (default) or a key id of the
                       test key rings in hex, e.g. 1002
  --keys FILE          private key file to sign with (default: the published test keys)
  --pages F-L          flight memory pages F to L, 32768 bytes each (default 8-15)
  --start P:O          the first flight begins at page P, offset O (default: first page, 0)
  --block-size N       largest data block in bytes, 1 to 32768 (default 32768); a range
                       is served in at most 16 blocks
  --type TEXT          recorder type in the logbook (default: the flight's FTY line, else
                       "KVT"); it decides the file extension the host chooses

Line:
  --device PATH        serve on this serial device instead of a pseudo-terminal; the line
                       is set to 8N1 at the --baud speed (default 38400)
  --baud N|auto|0      pace answers at N bit/s (10 bits per byte); auto (default) follows
                       the speed the host set on the pseudo-terminal; 0 sends at once

Faults (repeatable):  --fault WHAT:KIND[=ARG][@LIST]
  WHAT   syn, logbook (CD), select (CE), sizes (CC), block (any data block), E6..F5 (one
         data block), decrypt (CB), meminfo (D1)
  KIND   corrupt[=K]  wrong checksum in block K of the answer (default 1; the logbook
                      answer has one block per record); for syn and select a NAK
         cut[=N]      the answer stops after N bytes (default half of its first block)
         silent       no answer at all (meminfo: the host then uses its default layout)
         refuse       select: the range is not acknowledged; others: as silent
         delay[=MS]   the answer starts MS ms late (default 500)
         pause[=MS]   the answer stops MS ms half-way through its first block (default 500)
  LIST   which uses of WHAT are hit, counted from 1: 1,3,5-7 (default: every use)
  Examples: --fault E7:corrupt@1   --fault block:cut@2-3   --fault meminfo:silent

Other:
  -v, --verbose        report every command on standard error (twice: every byte)
  -h, --help           this text
  --version            the version
)";
}

int parse_args(const std::vector<std::string>& args, options* o, std::string* error) {
  auto value_of = [&](size_t& i, const std::string& name, std::string* v) {
    const std::string& a = args[i];
    if (a.size() > name.size() && a.compare(0, name.size() + 1, name + "=") == 0) {
      *v = a.substr(name.size() + 1);
      return true;
    }
    if (i + 1 >= args.size()) {
      *error = name + " needs a value";
      return false;
    }
    *v = args[++i];
    return true;
  };
  auto is = [](const std::string& a, const char* name) {
    const size_t n = std::strlen(name);
    return a == name || (a.size() > n && a.compare(0, n, name) == 0 && a[n] == '=');
  };
  bool start_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string v;
    unsigned long n = 0;
    if (a == "-h" || a == "--help") return 1;
    if (a == "--version") return 3;
    if (a == "-v" || a == "--verbose") {
      ++o->verbose;
    } else if (a == "-vv") {
      o->verbose += 2;
    } else if (is(a, "--flights")) {
      if (!value_of(i, "--flights", &v)) return 2;
      if (!parse_number(v, 200, &n)) {
        *error = "--flights takes a number from 0 to 200, not \"" + v + "\"";
        return 2;
      }
      o->flights = static_cast<unsigned>(n);
    } else if (is(a, "--style")) {
      if (!value_of(i, "--style", &v)) return 2;
      if (v == "crc")
        o->style = sample_style::crc;
      else if (v == "rsa")
        o->style = sample_style::rsa;
      else if (v == "mixed")
        o->style = sample_style::mixed;
      else if (v == "none")
        o->style = sample_style::none;
      else {
        *error = "--style takes crc, rsa, mixed or none, not \"" + v + "\"";
        return 2;
      }
    } else if (is(a, "--flight-seconds")) {
      if (!value_of(i, "--flight-seconds", &v)) return 2;
      if (!parse_number(v, 86400, &n) || n == 0) {
        *error = "--flight-seconds takes a number from 1 to 86400, not \"" + v + "\"";
        return 2;
      }
      o->flight_seconds = static_cast<uint32_t>(n);
    } else if (is(a, "--key")) {
      if (!value_of(i, "--key", &v)) return 2;
      if (v == "builtin") {
        o->key_id = -1;
      } else if (v.size() == 4 && parse_number(v, 0x7FFF, &n, 16)) {
        o->key_id = static_cast<int>(n);
      } else {
        *error = "--key takes builtin or four hex digits, not \"" + v + "\"";
        return 2;
      }
    } else if (is(a, "--keys")) {
      if (!value_of(i, "--keys", &o->keys_path)) return 2;
    } else if (is(a, "--pages")) {
      if (!value_of(i, "--pages", &v)) return 2;
      const size_t dash = v.find('-');
      unsigned long f = 0, l = 0;
      if (dash == std::string::npos || !parse_number(v.substr(0, dash), 255, &f) ||
          !parse_number(v.substr(dash + 1), 255, &l) || l < f) {
        *error = "--pages takes FIRST-LAST with 0 <= FIRST <= LAST <= 255, not \"" + v + "\"";
        return 2;
      }
      o->first_page = static_cast<uint8_t>(f);
      o->last_page = static_cast<uint8_t>(l);
    } else if (is(a, "--start")) {
      if (!value_of(i, "--start", &v)) return 2;
      const size_t colon = v.find(':');
      unsigned long p = 0, off = 0;
      if (colon == std::string::npos || !parse_number(v.substr(0, colon), 255, &p) ||
          !parse_number(v.substr(colon + 1), PAGE_SIZE - 1, &off)) {
        *error = "--start takes PAGE:OFFSET with an offset below 32768, not \"" + v + "\"";
        return 2;
      }
      o->start_page = static_cast<int>(p);
      o->start_offset = static_cast<uint16_t>(off);
      start_given = true;
    } else if (is(a, "--block-size")) {
      if (!value_of(i, "--block-size", &v)) return 2;
      if (!parse_number(v, MAX_BLOCK, &n) || n == 0) {
        *error = "--block-size takes a number from 1 to 32768, not \"" + v + "\"";
        return 2;
      }
      o->block_size = static_cast<uint32_t>(n);
    } else if (is(a, "--baud")) {
      if (!value_of(i, "--baud", &v)) return 2;
      if (v == "auto") {
        o->baud = -1;
      } else if (parse_number(v, 4000000, &n)) {
        o->baud = static_cast<long>(n);
      } else {
        *error = "--baud takes a speed in bit/s, auto or 0, not \"" + v + "\"";
        return 2;
      }
    } else if (is(a, "--device")) {
      if (!value_of(i, "--device", &o->device)) return 2;
    } else if (is(a, "--type")) {
      if (!value_of(i, "--type", &o->recorder_type)) return 2;
    } else if (is(a, "--fault")) {
      if (!value_of(i, "--fault", &v)) return 2;
      fault f;
      if (!parse_fault(v, &f, error)) return 2;
      o->faults.push_back(f);
    } else if (a.size() > 1 && a[0] == '-') {
      *error = "unknown switch \"" + a + "\" (see --help)";
      return 2;
    } else {
      o->files.push_back(a);
    }
  }
  if (start_given && (o->start_page < o->first_page || o->start_page > o->last_page)) {
    *error = "--start page " + std::to_string(o->start_page) + " is outside the pages " +
             std::to_string(o->first_page) + "-" + std::to_string(o->last_page);
    return 2;
  }
  return 0;
}

// ---- The emulator ------------------------------------------------------------------------

struct emulator::answer {
  std::vector<std::vector<uint8_t>> blocks;  // each goes out with its checksum byte
  bool ack = false;                          // a bare ACK instead of blocks
};

bool emulator::load(const options& o, std::vector<flight_image> flights, std::string* error) {
  opt_ = o;
  first_ = o.first_page;
  last_ = o.last_page;
  flights_ = std::move(flights);
  facts_.clear();
  placed_.clear();
  memory_.assign(mem_size(), 0xFF);
  const uint32_t start =
      o.start_page < 0
          ? 0
          : (static_cast<uint32_t>(o.start_page) - first_) * PAGE_SIZE + o.start_offset;
  uint64_t total = 0;
  for (const flight_image& f : flights_) total += f.stream.size();
  if (total > mem_size()) {
    *error = "the flights take " + std::to_string(total) + " bytes, more than the " +
             std::to_string(mem_size()) + " bytes of pages " + std::to_string(first_) + "-" +
             std::to_string(last_);
    return false;
  }
  uint32_t at = start;
  for (const flight_image& f : flights_) {
    placed_.push_back(at);
    for (uint8_t b : f.stream) {
      memory_[at] = b;
      at = (at + 1) % mem_size();
    }
    flight_facts facts = read_facts(f);
    if (!o.recorder_type.empty()) facts.recorder_type = o.recorder_type;
    if (facts.recorder_type.empty()) facts.recorder_type = "KVT";
    facts_.push_back(facts);
  }
  return true;
}

std::array<uint8_t, DIRECTORY_RECORD_SIZE> emulator::directory_record(size_t i) const {
  std::array<uint8_t, DIRECTORY_RECORD_SIZE> r{};
  const flight_facts& f = facts_[i];
  const uint32_t start = placed_[i];
  const uint32_t end = static_cast<uint32_t>((start + flights_[i].stream.size()) % mem_size());
  r[0] = 1;
  put16(&r[1], start % PAGE_SIZE);
  put16(&r[3], first_ + start / PAGE_SIZE);
  put16(&r[5], end % PAGE_SIZE);
  put16(&r[7], first_ + end / PAGE_SIZE);
  put_text(&r[9], 9, f.date);
  put_text(&r[18], 9, clock_text(f.takeoff));
  put_text(&r[27], 9, clock_text(f.landing));
  const uint32_t duration = static_cast<uint32_t>(std::max(0, f.landing - f.takeoff));
  put16(&r[36], duration >> 16);
  put16(&r[38], duration & 0xFFFF);
  put_text(&r[40], 19, f.pilot);
  put_text(&r[59], 32, f.recorder_type);
  put16(&r[91], f.serial);
  put16(&r[93], f.flight_of_day);
  return r;
}

std::vector<std::string> emulator::memory_map() const {
  std::vector<std::string> lines;
  for (size_t i = 0; i < flights_.size(); ++i) {
    const auto r = directory_record(i);
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "flight %zu: %u:%u to %u:%u (%zu bytes), %s %s-%s, %s, type %s, serial %u", i + 1,
                  be16(&r[3]), be16(&r[1]), be16(&r[7]), be16(&r[5]), flights_[i].stream.size(),
                  facts_[i].date.c_str(), clock_text(facts_[i].takeoff).c_str(),
                  clock_text(facts_[i].landing).c_str(), flights_[i].origin.c_str(),
                  facts_[i].recorder_type.c_str(), facts_[i].serial);
    lines.push_back(buf);
  }
  return lines;
}

void emulator::log(const std::string& line) const {
  if (opt_.verbose > 0) std::fprintf(stderr, "kvt-recorder: %s\n", line.c_str());
}

fault* emulator::fault_for(uint8_t command) {
  fault* hit = nullptr;
  for (fault& f : opt_.faults) {
    const bool match =
        f.command == command ||
        (f.command == ANY_BLOCK && command >= CMD_BLOCK_FIRST && command <= CMD_BLOCK_LAST);
    if (!match) continue;
    ++f.seen;
    bool in = f.occurrences.empty();
    for (const auto& [a, b] : f.occurrences) in = in || (f.seen >= a && f.seen <= b);
    if (in && !hit) hit = &f;
  }
  return hit;
}

bool emulator::read_byte(uint8_t* b, int timeout_ms) {
  pollfd p{fd_, POLLIN, 0};
  const int n = poll(&p, 1, timeout_ms);
  if (n <= 0) return false;
  if (p.revents & POLLIN) {
    const ssize_t got = read(fd_, b, 1);
    if (got == 1) {
      if (opt_.verbose > 1) std::fprintf(stderr, "kvt-recorder: <- %02X\n", *b);
      return true;
    }
  }
  // Hang-up or error: the line is gone for now; do not spin on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms > 0 ? 50 : 0));
  return false;
}

void emulator::emit(const uint8_t* data, size_t n) {
  auto write_some = [&](const uint8_t* p, size_t len) {
    while (len > 0 && !stop_->load()) {
      const ssize_t w = write(fd_, p, len);
      if (w > 0) {
        p += w;
        len -= static_cast<size_t>(w);
        continue;
      }
      if (w < 0 && errno != EAGAIN && errno != EINTR) return;
      pollfd pf{fd_, POLLOUT, 0};
      poll(&pf, 1, 100);
    }
  };
  long baud = opt_.baud;
  if (baud < 0) baud = pace_fd_ >= 0 ? line_speed(pace_fd_) : 0;
  if (baud <= 0) {
    write_some(data, n);
    return;
  }
  // Byte i is complete on the line (i + 1) byte times after the answer starts; the answer
  // starts when the line is free, so consecutive answers keep one time line.
  const auto byte_time = std::chrono::nanoseconds(10'000'000'000LL / baud);
  const auto t0 = std::max(clock_type::now(), line_free_);
  size_t sent = 0;
  while (sent < n && !stop_->load()) {
    const auto elapsed = clock_type::now() - t0;
    const size_t due = std::min(n, static_cast<size_t>(elapsed / byte_time));
    if (due > sent) {
      write_some(data + sent, due - sent);
      sent = due;
    } else {
      std::this_thread::sleep_until(t0 + byte_time * static_cast<long>(sent + 1));
    }
  }
  line_free_ = t0 + byte_time * static_cast<long>(n);
}

void emulator::respond(uint8_t command, answer a) {
  std::vector<uint8_t> wire;
  std::vector<size_t> checksum_at;
  if (a.ack) {
    wire.push_back(ACK);
    checksum_at.push_back(0);
  }
  for (const std::vector<uint8_t>& b : a.blocks) {
    uint8_t reg = 0xFF;
    crc_calc(&reg, b.data(), static_cast<uint16_t>(b.size()));
    wire.insert(wire.end(), b.begin(), b.end());
    checksum_at.push_back(wire.size());
    wire.push_back(reg);
  }
  const size_t first_len = a.ack ? 1 : (a.blocks.empty() ? 0 : a.blocks[0].size() + 1);
  fault* f = fault_for(command);
  std::string note;
  size_t pause_at = SIZE_MAX;
  if (f) {
    note = std::string(" [fault ") + kind_name(f->kind) +
           (f->has_arg ? "=" + std::to_string(f->arg) : "") + " #" + std::to_string(f->seen) + "]";
    switch (f->kind) {
      case fault_kind::corrupt: {
        const size_t k = f->has_arg ? f->arg : 1;
        if (a.ack)
          wire[0] = NAK;
        else if (k >= 1 && k <= checksum_at.size())
          wire[checksum_at[k - 1]] ^= 0x01;
        break;
      }
      case fault_kind::cut:
        wire.resize(std::min<size_t>(wire.size(), f->has_arg ? f->arg : first_len / 2));
        break;
      case fault_kind::silent:
      case fault_kind::refuse:
        wire.clear();
        break;
      case fault_kind::delay:
        for (uint32_t ms = 0; ms < f->arg && !stop_->load(); ms += 10)
          std::this_thread::sleep_for(
              std::chrono::milliseconds(std::min<uint32_t>(10, f->arg - ms)));
        line_free_ = clock_type::now();
        break;
      case fault_kind::pause:
        pause_at = first_len / 2;
        break;
    }
  }
  if (a.ack)
    log(command_name(command) + ": " +
        (wire.empty()     ? "no answer"
         : wire[0] == ACK ? "ACK"
                          : "NAK") +
        note);
  else
    log(command_name(command) + ": " + std::to_string(wire.size()) + " bytes" + note);
  if (pause_at < wire.size()) {
    emit(wire.data(), pause_at);
    std::this_thread::sleep_until(std::max(clock_type::now(), line_free_) +
                                  std::chrono::milliseconds(f->arg));
    line_free_ = clock_type::now();
    emit(wire.data() + pause_at, wire.size() - pause_at);
  } else {
    emit(wire.data(), wire.size());
  }
}

void emulator::select(const uint8_t* d) {
  uint8_t reg = 0xFF;
  crc_calc(&reg, d, 7);
  const uint32_t so = d[0] | d[1] << 8, sp = d[2], eo = d[3] | d[4] << 8, ep = d[5];
  char desc[64];
  std::snprintf(desc, sizeof desc, "%u:%u to %u:%u", sp, so, ep, eo);
  std::string why;
  if (reg != 0)
    why = "checksum wrong";
  else if (sp < first_ || sp > last_ || ep < first_ || ep > last_)
    why = "page outside memory";
  else if (so >= PAGE_SIZE || eo >= PAGE_SIZE)
    why = "offset beyond its page";
  if (!why.empty()) {
    fault_for(CMD_SELECT);  // a use all the same
    log(std::string("CE select ") + desc + ": refused, " + why);
    return;
  }
  const uint32_t s = (sp - first_) * PAGE_SIZE + so;
  uint32_t e = (ep - first_) * PAGE_SIZE + eo;
  if (e < s) e += mem_size();  // the range wraps from the last page to the first
  selected_ = true;
  sel_start_ = s;
  sel_length_ = e - s;
  log(std::string("CE select ") + desc + ": " + std::to_string(sel_length_) + " bytes");
  answer a;
  a.ack = true;
  respond(CMD_SELECT, a);
}

void emulator::handle_command(uint8_t command) {
  answer a;
  auto sizes = [&] {
    std::vector<uint32_t> s(kBlocks, 0);
    uint32_t left = selected_ ? sel_length_ : 0;
    for (int k = 0; k < kBlocks && left > 0; ++k) {
      s[k] = std::min(left, opt_.block_size);
      left -= s[k];
    }
    return s;
  };
  if (command == CMD_LOGBOOK) {
    for (size_t i = 0; i < flights_.size(); ++i) {
      const auto r = directory_record(i);
      a.blocks.emplace_back(r.begin(), r.end());
    }
    a.blocks.emplace_back(DIRECTORY_RECORD_SIZE, 0);
  } else if (command == CMD_SELECT) {
    uint8_t d[7];
    for (uint8_t& b : d)
      if (!read_byte(&b, 1000)) {
        log("CE select: descriptor broke off");
        return;
      }
    select(d);
    return;
  } else if (command == CMD_SIZES) {
    std::vector<uint8_t> b(2 * kBlocks);
    const auto s = sizes();
    for (int k = 0; k < kBlocks; ++k) put16(&b[2 * k], s[k]);
    a.blocks.push_back(b);
  } else if (command >= CMD_BLOCK_FIRST && command <= CMD_BLOCK_LAST) {
    if (!selected_) {
      log(command_name(command) + ": no range selected, no answer");
      fault_for(command);
      return;
    }
    const auto s = sizes();
    const int n = command - CMD_BLOCK_FIRST;
    uint32_t from = sel_start_;
    for (int k = 0; k < n; ++k) from += s[k];
    std::vector<uint8_t> b(s[n]);
    for (uint32_t k = 0; k < s[n]; ++k) b[k] = memory_[(from + k) % mem_size()];
    a.blocks.push_back(b);
  } else if (command == CMD_DECRYPT) {
    const flight_image* owner = nullptr;
    for (size_t i = 0; selected_ && i < flights_.size(); ++i) {
      const uint32_t rel = (sel_start_ + mem_size() - placed_[i]) % mem_size();
      if (rel < flights_[i].stream.size() || (rel == 0 && flights_[i].stream.empty()))
        owner = &flights_[i];
    }
    if (!owner) {
      log("CB decrypt: the selected range holds no flight, no answer");
      fault_for(command);
      return;
    }
    a.blocks.emplace_back(owner->decrypt.begin(), owner->decrypt.end());
  } else if (command == CMD_MEMINFO) {
    a.blocks.push_back({0x00, 0x00, first_, 0x80, 0x00, last_});
  } else {
    log(command_name(command) + ": unknown command, no answer");
    return;
  }
  respond(command, a);
}

void emulator::serve(int fd, int pace_fd, const std::atomic<bool>& stop) {
  fd_ = fd;
  pace_fd_ = pace_fd;
  stop_ = &stop;
  line_free_ = clock_type::now();
  while (!stop.load()) {
    uint8_t b;
    if (!read_byte(&b, 100)) continue;
    if (b == SYN) {
      answer a;
      a.ack = true;
      respond(SYN, a);
    } else if (b == STX) {
      // Keep-alive SYNs may slip in between STX and the command byte; they are not
      // answered, so that no ACK lands inside the block that follows.
      uint8_t c = SYN;
      bool got = false;
      while (!stop.load() && (got = read_byte(&c, 1000)) && c == SYN) {
      }
      if (got && c != SYN) handle_command(c);
    }
  }
}

// ---- The program -------------------------------------------------------------------------

namespace {

std::atomic<bool> g_stop{false};

void on_stop(int) { g_stop = true; }

bool read_file(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = "can't open " + path + ": " + std::strerror(errno);
    return false;
  }
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) *error = "can't read " + path;
  return ok;
}

bool build_samples(const options& o, std::vector<flight_image>* flights, std::string* error) {
  if (o.flights == 0) return true;
  if (!o.keys_path.empty() && !sign::load_private_keys(o.keys_path, error)) return false;
  for (unsigned i = 0; i < o.flights; ++i) {
    sample_options so;
    so.seed = i + 1;
    so.duration_s = o.flight_seconds;
    const sample_style st = o.style == sample_style::mixed
                                ? (i % 2 == 0 ? sample_style::crc : sample_style::rsa)
                                : o.style;
    so.style = st == sample_style::crc   ? signing_style::crc
               : st == sample_style::rsa ? signing_style::rsa
                                         : signing_style::none;
    so.flight_number = static_cast<uint8_t>(1 + i % 3);
    so.day = static_cast<uint8_t>(1 + (i / 3) % 28);
    so.month = 7;
    so.year = 26;
    so.start_time = static_cast<int32_t>(9 * 3600 + (i % 3) * 3 * 3600);
    so.recorder_type = o.recorder_type;
    so.keep_fixes = false;
    const sample_flight f = generate_sample_flight(so);
    std::vector<uint8_t> stream = f.stream;
    if (st != sample_style::none &&
        !sign::sign_stream(&stream, st == sample_style::rsa, static_cast<int16_t>(o.key_id), error))
      return false;
    flight_image img;
    if (!split_flight_file(finish_flight(stream, f.decrypt), "sample " + std::to_string(i + 1),
                           &img, error))
      return false;
    flights->push_back(std::move(img));
  }
  return true;
}

// The line the emulator serves: a pseudo-terminal it opened, or a device, with the device's
// settings put back when it ends.
class line {
 public:
  ~line() {
    if (have_saved_) tcsetattr(fd_, TCSANOW, &saved_);
    if (fd_ >= 0) close(fd_);
    if (slave_ >= 0) close(slave_);
  }
  bool open_pty(std::string* error) {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0 || ptsname(fd_) == nullptr) {
      *error = std::string("can't open a pseudo-terminal: ") + std::strerror(errno);
      return false;
    }
    path_ = ptsname(fd_);
    // Hold the far end open ourselves, so the line stays up between two hosts, and start it
    // raw, so nothing is echoed before the host programs it.
    slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (slave_ < 0 || tcgetattr(slave_, &t) != 0) {
      *error = "can't open " + path_ + ": " + std::strerror(errno);
      return false;
    }
    cfmakeraw(&t);
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    tcsetattr(slave_, TCSANOW, &t);
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    return true;
  }
  bool open_device(const std::string& path, long baud, std::string* error) {
    path_ = path;
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      *error = "can't open " + path + ": " + std::strerror(errno);
      return false;
    }
    if (!isatty(fd_) || tcgetattr(fd_, &saved_) != 0) {
      *error = path + " is not a serial device";
      return false;
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      *error = path + " is in use by another program";
      return false;
    }
    have_saved_ = true;
    termios t = saved_;
    if (!ComLineSettings(t, static_cast<uint32_t>(baud), 8, 'n', 1) ||
        tcsetattr(fd_, TCSANOW, &t) != 0) {
      *error = "can't set " + path + " to " + std::to_string(baud) + " bit/s";
      return false;
    }
    tcflush(fd_, TCIOFLUSH);
    return true;
  }
  int fd() const { return fd_; }
  int pace_fd() const { return slave_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  int slave_ = -1;
  termios saved_{};
  bool have_saved_ = false;
  std::string path_;
};

}  // namespace

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  options o;
  std::string error;
  const int parsed = parse_args(args, &o, &error);
  if (parsed == 1) {
    std::fputs(usage().c_str(), stdout);
    return 0;
  }
  if (parsed == 3) {
    std::puts("kvt-recorder " KVT_VERSION);
    return 0;
  }
  if (parsed == 2) {
    std::fprintf(stderr, "kvt-recorder: %s\n", error.c_str());
    return 2;
  }
  std::vector<flight_image> flights;
  for (const std::string& path : o.files) {
    std::vector<uint8_t> bytes;
    flight_image img;
    if (!read_file(path, &bytes, &error) || !split_flight_file(bytes, path, &img, &error)) {
      std::fprintf(stderr, "kvt-recorder: %s\n", error.c_str());
      return 1;
    }
    flights.push_back(std::move(img));
  }
  if (!build_samples(o, &flights, &error)) {
    std::fprintf(stderr, "kvt-recorder: %s\n", error.c_str());
    return 1;
  }
  emulator emu;
  if (!emu.load(o, std::move(flights), &error)) {
    std::fprintf(stderr, "kvt-recorder: %s\n", error.c_str());
    return 1;
  }
  line l;
  const bool opened = o.device.empty()
                          ? l.open_pty(&error)
                          : l.open_device(o.device, o.baud > 0 ? o.baud : 38400, &error);
  if (!opened) {
    std::fprintf(stderr, "kvt-recorder: %s\n", error.c_str());
    return 1;
  }
  if (!o.device.empty() && o.baud != 0) o.baud = 0;  // the device's own speed paces it
  std::printf("%s\n", l.path().c_str());
  std::fflush(stdout);
  if (o.verbose > 0)
    for (const std::string& s : emu.memory_map())
      std::fprintf(stderr, "kvt-recorder: %s\n", s.c_str());

  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  emu.serve(l.fd(), o.device.empty() ? l.pace_fd() : -1, g_stop);
  return 0;
}

}  // namespace recorder
