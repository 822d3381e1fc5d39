#include "recorder/options.h"

#include <cstring>

namespace recorder {

// The raw string is returned as typed, line breaks included, and starts right after the
// parenthesis so that no blank line comes first. The limits and defaults in it are plain text, not
// taken from the constants, so a change in parse_args or in the options struct must be repeated
// here.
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
         endless      logbook only: its records come again and again, never the end
                      record, until the host sends a byte
  LIST   which uses of WHAT are hit, counted from 1: 1,3,5-7 (default: every use)
  Examples: --fault E7:corrupt@1   --fault block:cut@2-3   --fault logbook:endless

Other:
  -v, --verbose        report every command on standard error (twice: every byte)
  -h, --help           this text
  --version            the version
)";
}

namespace {

// The switches that take a value, as "--name VALUE" or "--name=VALUE".
constexpr const char* kValued[] = {"--flights", "--style",  "--flight-seconds", "--key",
                                   "--keys",    "--pages",  "--start",          "--block-size",
                                   "--baud",    "--device", "--type",           "--fault"};

// "not "VALUE"" for a value a switch does not take.
std::string not_value(const std::string& v) { return ", not \"" + v + "\""; }

bool take_style(const std::string& v, options* o, std::string* error) {
  if (v == "crc")
    o->style = sample_style::crc;
  else if (v == "rsa")
    o->style = sample_style::rsa;
  else if (v == "mixed")
    o->style = sample_style::mixed;
  else if (v == "none")
    o->style = sample_style::none;
  else {
    *error = "--style takes crc, rsa, mixed or none" + not_value(v);
    return false;
  }
  return true;
}

bool take_key(const std::string& v, options* o, std::string* error) {
  unsigned long n = 0;
  if (v == "builtin") {
    o->key_id = -1;
  } else if (v.size() == 4 && parse_number(v, 0x7FFF, &n, 16)) {
    o->key_id = static_cast<int>(n);
  } else {
    *error = "--key takes builtin or four hex digits" + not_value(v);
    return false;
  }
  return true;
}

bool take_pages(const std::string& v, options* o, std::string* error) {
  const size_t dash = v.find('-');
  unsigned long f = 0, l = 0;
  if (dash == std::string::npos || !parse_number(v.substr(0, dash), 255, &f) ||
      !parse_number(v.substr(dash + 1), 255, &l) || l < f) {
    *error = "--pages takes FIRST-LAST with 0 <= FIRST <= LAST <= 255" + not_value(v);
    return false;
  }
  o->first_page = static_cast<uint8_t>(f);
  o->last_page = static_cast<uint8_t>(l);
  return true;
}

bool take_start(const std::string& v, options* o, std::string* error) {
  const size_t colon = v.find(':');
  unsigned long p = 0, off = 0;
  if (colon == std::string::npos || !parse_number(v.substr(0, colon), 255, &p) ||
      !parse_number(v.substr(colon + 1), kPageSize - 1, &off)) {
    *error = "--start takes PAGE:OFFSET with an offset below 32768" + not_value(v);
    return false;
  }
  o->start_page = static_cast<int>(p);
  o->start_offset = static_cast<uint16_t>(off);
  return true;
}

bool take_baud(const std::string& v, options* o, std::string* error) {
  unsigned long n = 0;
  if (v == "auto") {
    o->baud = -1;
  } else if (parse_number(v, 4000000, &n)) {
    o->baud = static_cast<long>(n);
  } else {
    *error = "--baud takes a speed in bit/s, auto or 0" + not_value(v);
    return false;
  }
  return true;
}

// A number from low to max for a switch: false with the message naming the range.
bool take_number(const char* name, const std::string& v, unsigned long low, unsigned long max,
                 unsigned long* n, std::string* error) {
  if (parse_number(v, max, n) && *n >= low) return true;
  *error = std::string(name) + " takes a number from " + std::to_string(low) + " to " +
           std::to_string(max) + not_value(v);
  return false;
}

// Sets the option of the valued switch `name` from its value v; false with *error when v
// does not fit.
bool take_value(const std::string& name, const std::string& v, options* o, std::string* error) {
  unsigned long n = 0;
  if (name == "--flights") {
    if (!take_number("--flights", v, 0, 200, &n, error)) return false;
    o->flights = static_cast<unsigned>(n);
  } else if (name == "--style") {
    return take_style(v, o, error);
  } else if (name == "--flight-seconds") {
    if (!take_number("--flight-seconds", v, 1, 86400, &n, error)) return false;
    o->flight_seconds = static_cast<uint32_t>(n);
  } else if (name == "--key") {
    return take_key(v, o, error);
  } else if (name == "--keys") {
    o->keys_path = v;
  } else if (name == "--pages") {
    return take_pages(v, o, error);
  } else if (name == "--start") {
    return take_start(v, o, error);
  } else if (name == "--block-size") {
    if (!take_number("--block-size", v, 1, kMaxBlockData, &n, error)) return false;
    o->block_size = static_cast<uint32_t>(n);
  } else if (name == "--baud") {
    return take_baud(v, o, error);
  } else if (name == "--device") {
    o->device = v;
  } else if (name == "--type") {
    o->recorder_type = v;
  } else {  // --fault
    fault f;
    if (!parse_fault(v, &f, error)) return false;
    o->faults.push_back(f);
  }
  return true;
}

}  // namespace

command parse_args(const std::vector<std::string>& args, options* o, std::string* error) {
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
  auto valued = [](const std::string& a) -> const char* {
    for (const char* name : kValued) {
      const size_t n = std::strlen(name);
      if (a == name || (a.size() > n && a.compare(0, n, name) == 0 && a[n] == '=')) return name;
    }
    return nullptr;
  };
  bool start_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") return command::help;
    if (a == "--version") return command::version;
    if (a == "-v" || a == "--verbose") {
      ++o->verbose;
    } else if (a == "-vv") {
      o->verbose += 2;
    } else if (const char* name = valued(a)) {
      std::string v;
      if (!value_of(i, name, &v) || !take_value(name, v, o, error)) return command::bad;
      if (std::strcmp(name, "--start") == 0) start_given = true;
    } else if (a.size() > 1 && a[0] == '-') {
      *error = "unknown switch \"" + a + "\" (see --help)";
      return command::bad;
    } else {
      o->files.push_back(a);
    }
  }
  if (start_given && (o->start_page < o->first_page || o->start_page > o->last_page)) {
    *error = "--start page " + std::to_string(o->start_page) + " is outside the pages " +
             std::to_string(o->first_page) + "-" + std::to_string(o->last_page);
    return command::bad;
  }
  return command::run;
}

}  // namespace recorder
