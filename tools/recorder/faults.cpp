#include "recorder/faults.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "link/wire.h"

namespace recorder {

// strtoul accepts a sign and stops quietly at the first stray character, so the first character
// and the end pointer are both checked. Overflow shows only in errno, which is cleared first
// because strtoul does not reset it on success. *out is written only when every test passes.
bool parse_number(const std::string& s, unsigned long max, unsigned long* out, int base) {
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
  // Data blocks are numbered from the first block command, so 0xE7 becomes "E7 block 1".
  if (command >= CMD_BLOCK && command <= CMD_BLOCK_LAST)
    std::snprintf(buf, sizeof buf, "%02X block %d", command, command - CMD_BLOCK);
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
    case fault_kind::endless:
      return "endless";
  }
  // Reached only for a value outside the enum. The switch has no default, so a compiler that
  // checks enum switches can point out a newly added kind.
  return "?";
}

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
  // The list is cut off before the argument is looked for. "logbook:corrupt=2@1,3-4" first gives
  // the list "1,3-4", then the argument "2", and leaves "corrupt" as the kind.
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
  // Only the command is matched without regard to case; the kind must be in lower case.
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
  // The length test keeps out longer spellings of the same number, such as "0xe6" or "0e6", which
  // strtoul would also read as 0xE6.
  if (!found && parse_number(what, 0xFF, &code, 16) && code >= CMD_BLOCK &&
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
      {"delay", fault_kind::delay},     {"pause", fault_kind::pause},
      {"endless", fault_kind::endless}};
  found = false;
  for (const auto& [name, kind] : kinds)
    if (rest == name) {
      f.kind = kind;
      found = true;
    }
  if (!found) {
    *error = "fault \"" + text + "\": unknown kind \"" + rest +
             "\" (corrupt, cut, silent, refuse, delay, pause, endless)";
    return false;
  }
  if (f.kind == fault_kind::endless && f.command != CMD_LOGBOOK) {
    *error = "fault \"" + text + "\": endless is a fault of the logbook only";
    return false;
  }
  // An equals sign with nothing after it ends in the error here, because parse_number refuses an
  // empty string.
  if (f.has_arg) {
    unsigned long v = 0;
    if (!parse_number(arg, 600000, &v)) {
      *error = "fault \"" + text + "\": \"" + arg + "\" is not a number";
      return false;
    }
    f.arg = static_cast<uint32_t>(v);
  } else if (f.kind == fault_kind::delay || f.kind == fault_kind::pause) {
    // Other kinds keep arg at 0 with has_arg false, so a missing argument can be told from a given
    // 0.
    f.arg = 500;
  }
  size_t pos = 0;
  // pos may equal the list's length: after a trailing comma, as in "1,", one more empty item is
  // read and refused. Without a list the loop does not run, and the empty occurrences mean every
  // use.
  while (!list.empty() && pos <= list.size()) {
    const size_t comma = std::min(list.find(',', pos), list.size());
    const std::string item = list.substr(pos, comma - pos);
    const size_t dash = item.find('-');
    unsigned long a = 0, b = 0;
    // A single number becomes a range of one: "3" gives 3 to 3, "5-7" gives 5 to 7.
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

}  // namespace recorder
