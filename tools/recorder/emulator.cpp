#include "recorder/emulator.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "format/byte_order.h"
#include "format/crc8.h"
#include "format/record_walk.h"
#include "link/directory_record.h"
#include "link/wire.h"
#include "serial/termios_line.h"

namespace recorder {

namespace {

// Sent in place of ACK by a corrupt fault on SYN or select.
constexpr uint8_t NAK = 0x15;

using clock_type = std::chrono::steady_clock;

// Fills the field of width bytes completely: text cut to width - 1 characters, then zeros, so at
// least one zero ends it. A clock text of 8 characters just fits a width of 9. width must be at
// least 1.
void put_text(uint8_t* p, size_t width, const std::string& s) {
  const size_t n = std::min(s.size(), width - 1);
  std::memcpy(p, s.data(), n);
  std::memset(p + n, 0, width - n);
}

// Negative times show as 0:00:00 and hours wrap at 24, so 90000 gives " 1:00:00". A one-digit hour
// is padded with a space.
std::string clock_text(int32_t t) {
  if (t < 0) t = 0;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%2d:%02d:%02d", (t / 3600) % 24, (t % 3600) / 60, t % 60);
  return buf;
}

// The speed the host set on the line, in bit/s; 0 when it cannot be told.
long line_speed(int fd) {
  termios t{};
  if (fd < 0 || tcgetattr(fd, &t) != 0) return 0;
  return static_cast<long>(termios_bps(cfgetospeed(&t)));
}

}  // namespace

// What respond is to send, before checksums and faults. When ack is set, blocks stays empty.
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
          : (static_cast<uint32_t>(o.start_page) - first_) * kPageSize + o.start_offset;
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

std::array<uint8_t, dirrec::kSize> emulator::directory_record(size_t i) const {
  std::array<uint8_t, dirrec::kSize> r{};
  const flight_facts& f = facts_[i];
  const uint32_t start = placed_[i];
  const uint32_t end = static_cast<uint32_t>((start + flights_[i].stream.size()) % mem_size());
  r[dirrec::kMark] = 1;
  dirrec::put_span(r.data(), first_ + start / kPageSize, start % kPageSize,
                   first_ + end / kPageSize, end % kPageSize);
  put_text(&r[dirrec::kDate], dirrec::kDateWidth, f.date);
  put_text(&r[dirrec::kTakeoff], dirrec::kTimeWidth, clock_text(f.takeoff));
  put_text(&r[dirrec::kLanding], dirrec::kTimeWidth, clock_text(f.landing));
  // The recorder's own duration, big-endian; the host computes its own in its place.
  put32(&r[dirrec::kDuration], static_cast<uint32_t>(std::max(0, f.landing - f.takeoff)));
  put_text(&r[dirrec::kPilot], dirrec::kPilotWidth, f.pilot);
  put_text(&r[dirrec::kType], dirrec::kTypeWidth, f.recorder_type);
  put16(&r[dirrec::kSerial], f.serial);
  put16(&r[dirrec::kFlightOfDay], f.flight_of_day);
  return r;
}

std::vector<std::string> emulator::memory_map() const {
  std::vector<std::string> lines;
  for (size_t i = 0; i < flights_.size(); ++i) {
    const auto r = directory_record(i);
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "flight %zu: %u:%u to %u:%u (%zu bytes), %s %s-%s, %s, type %s, serial %u", i + 1,
                  be16(&r[dirrec::kStartPage]), be16(&r[dirrec::kStartOffset]),
                  be16(&r[dirrec::kEndPage]), be16(&r[dirrec::kEndOffset]),
                  flights_[i].stream.size(), facts_[i].date.c_str(),
                  clock_text(facts_[i].takeoff).c_str(), clock_text(facts_[i].landing).c_str(),
                  flights_[i].origin.c_str(), facts_[i].recorder_type.c_str(), facts_[i].serial);
    lines.push_back(buf);
  }
  return lines;
}

void emulator::log(const std::string& line) const {
  if (opt_.verbose > 0) std::fprintf(stderr, "kvt-recorder: %s\n", line.c_str());
}

// Finds the fault for this use of a command and counts the use, so call it once per use: a second
// call would shift later occurrences. The pointer leads into opt_.faults.
fault* emulator::fault_for(uint8_t command) {
  fault* hit = nullptr;
  for (fault& f : opt_.faults) {
    const bool match = f.command == command || (f.command == ANY_BLOCK && command >= CMD_BLOCK &&
                                                command <= CMD_BLOCK_LAST);
    if (!match) continue;
    // Counting goes on after a hit, so that later entries for the same command keep step; the
    // first entry that applies wins. No occurrences means every use, and a range of 2 to 3 means
    // the second and third.
    ++f.seen;
    bool in = f.occurrences.empty();
    for (const auto& [a, b] : f.occurrences) in = in || (f.seen >= a && f.seen <= b);
    if (in && !hit) hit = &f;
  }
  return hit;
}

// Waits up to timeout_ms for one byte. False covers a timeout, a hang-up and an error alike, so
// callers simply try again or give up.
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

// Writes n bytes, at once when no speed is known, otherwise no faster than the line would carry
// them. Returns early when stop is set.
void emulator::emit(const uint8_t* data, size_t n) {
  // Handles short writes. When the line is full it waits at most 100 ms at a time, so that a stop
  // is noticed; other errors drop the rest.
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
  // A negative baud follows the speed set on pace_fd_, asked anew for each answer, so a change of
  // speed by the host takes effect. 0 turns pacing off.
  if (baud < 0) baud = pace_fd_ >= 0 ? line_speed(pace_fd_) : 0;
  if (baud <= 0) {
    write_some(data, n);
    return;
  }
  // Byte i is complete on the line (i + 1) byte times after the answer starts; the answer
  // starts when the line is free, so consecutive answers keep one time line.
  const auto byte_time = std::chrono::nanoseconds(10'000'000'000LL / baud);
  // A byte takes 10 bit times, about 1.04 ms at 9600 baud. Starting no earlier than line_free_
  // queues this answer behind the previous one.
  const auto t0 = std::max(clock_type::now(), line_free_);
  size_t sent = 0;
  while (sent < n && !stop_->load()) {
    const auto elapsed = clock_type::now() - t0;
    // Counts the bytes that should be complete by now, so a late wake-up is made good in one
    // write. At 9600 baud, 5.2 ms make 4 bytes due.
    const size_t due = std::min(n, static_cast<size_t>(elapsed / byte_time));
    if (due > sent) {
      write_some(data + sent, due - sent);
      sent = due;
    } else {
      std::this_thread::sleep_until(t0 + byte_time * static_cast<long>(sent + 1));
    }
  }
  // Set from the computed end, not from the clock, so small delays in waking don't add up over
  // many answers.
  line_free_ = t0 + byte_time * static_cast<long>(n);
}

// Looks up the fault, which counts a use. A caller that has already called fault_for must use the
// other overload.
void emulator::respond(uint8_t command, answer a) {
  respond(command, std::move(a), fault_for(command));
}

// Puts the whole answer together first, so that a fault can change, shorten or split it before
// anything is sent.
void emulator::respond(uint8_t command, answer a, fault* f) {
  std::vector<uint8_t> wire;
  std::vector<size_t> checksum_at;
  if (a.ack) {
    wire.push_back(ACK);
    checksum_at.push_back(0);
  }
  for (const std::vector<uint8_t>& b : a.blocks) {
    // The checksum starts at FF and follows its block. The length passed to crc_calc is 16 bits
    // wide, so a block must stay below 65536 bytes.
    uint8_t reg = 0xFF;
    crc_calc(&reg, b.data(), static_cast<uint16_t>(b.size()));
    wire.insert(wire.end(), b.begin(), b.end());
    checksum_at.push_back(wire.size());
    wire.push_back(reg);
  }
  // Length of the ACK or of the first block with its checksum; cut (without an argument) and pause
  // break off halfway through it.
  const size_t first_len = a.ack ? 1 : (a.blocks.empty() ? 0 : a.blocks[0].size() + 1);
  std::string note;
  size_t pause_at = SIZE_MAX;
  if (f) {
    note = std::string(" [fault ") + kind_name(f->kind) +
           (f->has_arg ? "=" + std::to_string(f->arg) : "") + " #" + std::to_string(f->seen) + "]";
    switch (f->kind) {
      case fault_kind::corrupt: {
        // The argument picks the block, counted from 1: in a logbook, 2 spoils the second record.
        // A number past the last block changes nothing.
        const size_t k = f->has_arg ? f->arg : 1;
        if (a.ack)
          wire[0] = NAK;
        else if (k >= 1 && k <= checksum_at.size())
          wire[checksum_at[k - 1]] ^= 0x01;
        break;
      }
      case fault_kind::cut:
        // The minimum matters: resize with a larger argument would append zeros to the answer.
        wire.resize(std::min<size_t>(wire.size(), f->has_arg ? f->arg : first_len / 2));
        break;
      case fault_kind::silent:
      case fault_kind::refuse:
        wire.clear();
        break;
      case fault_kind::delay:
        // Sleeps in steps of at most 10 ms so that a stop cuts the delay short: 25 ms is slept as
        // 10, 10 and 5.
        for (uint32_t ms = 0; ms < f->arg && !stop_->load(); ms += 10)
          std::this_thread::sleep_for(
              std::chrono::milliseconds(std::min<uint32_t>(10, f->arg - ms)));
        line_free_ = clock_type::now();
        break;
      case fault_kind::pause:
        pause_at = first_len / 2;
        break;
      case fault_kind::endless:  // taken before the answer is built (endless_logbook)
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
  // pause_at stays SIZE_MAX without a pause fault, so f is set whenever this branch runs. For an
  // ACK it is 0, and the pause comes before the byte.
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

void emulator::endless_logbook(const fault& f) {
  std::vector<std::vector<uint8_t>> records;
  for (size_t i = 0; i < flights_.size(); ++i) {
    const auto r = directory_record(i);
    records.emplace_back(r.begin(), r.end());
  }
  if (records.empty()) {  // no flight: a record that names an empty range still never ends
    records.emplace_back(dirrec::kSize, 0);
    records[0][dirrec::kMark] = 1;
  }
  uint64_t sent = 0;
  while (!stop_->load()) {
    for (std::vector<uint8_t> wire : records) {
      uint8_t reg = 0xFF;
      crc_calc(&reg, wire.data(), static_cast<uint16_t>(wire.size()));
      wire.push_back(reg);
      emit(wire.data(), wire.size());
      ++sent;
      // The host speaks (a wake-up, a key's SYN): the list stops after the record on the
      // line, and what the host sent is served as usual.
      pollfd p{fd_, POLLIN, 0};
      if (stop_->load() || (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0)) {
        log("CD logbook: " + std::to_string(sent) + " records without end [fault endless #" +
            std::to_string(f.seen) + "]");
        return;
      }
    }
  }
}

void emulator::select(const uint8_t* d) {
  uint8_t reg = 0xFF;
  crc_calc(&reg, d, kDescriptorLength + 1);
  const range_end from = descriptor_from(d), to = descriptor_to(d);
  const uint32_t so = from.offset, sp = from.page, eo = to.offset, ep = to.page;
  char desc[64];
  std::snprintf(desc, sizeof desc, "%u:%u to %u:%u", sp, so, ep, eo);
  std::string why;
  if (reg != 0)
    why = "checksum wrong";
  else if (sp < first_ || sp > last_ || ep < first_ || ep > last_)
    why = "page outside memory";
  else if (so >= kPageSize || eo >= kPageSize)
    why = "offset beyond its page";
  if (!why.empty()) {
    fault_for(CMD_SELECT);  // a use all the same
    log(std::string("CE select ") + desc + ": refused, " + why);
    return;
  }
  const uint32_t s = (sp - first_) * kPageSize + so;
  uint32_t e = (ep - first_) * kPageSize + eo;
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
    std::vector<uint32_t> s(BLOCK_COUNT, 0);
    uint32_t left = selected_ ? sel_length_ : 0;
    for (size_t k = 0; k < s.size() && left > 0; ++k) {
      s[k] = std::min(left, opt_.block_size);
      left -= s[k];
    }
    return s;
  };
  if (command == CMD_LOGBOOK) {
    fault* f = fault_for(command);
    if (f != nullptr && f->kind == fault_kind::endless) {
      endless_logbook(*f);
      return;
    }
    for (size_t i = 0; i < flights_.size(); ++i) {
      const auto r = directory_record(i);
      a.blocks.emplace_back(r.begin(), r.end());
    }
    a.blocks.emplace_back(dirrec::kSize, 0);
    respond(command, a, f);
    return;
  } else if (command == CMD_SELECT) {
    uint8_t d[kDescriptorLength + 1];
    for (uint8_t& b : d)
      if (!read_byte(&b, 1000)) {
        log("CE select: descriptor broke off");
        return;
      }
    select(d);
    return;
  } else if (command == CMD_SIZES) {
    std::vector<uint8_t> b(kSizesLength);
    const auto s = sizes();
    for (size_t k = 0; k < s.size(); ++k) put16(&b[2 * k], s[k]);
    a.blocks.push_back(b);
  } else if (command >= CMD_BLOCK && command <= CMD_BLOCK_LAST) {
    if (!selected_) {
      log(command_name(command) + ": no range selected, no answer");
      fault_for(command);
      return;
    }
    const auto s = sizes();
    const auto n = static_cast<size_t>(command - CMD_BLOCK);  // a block command: checked above
    uint32_t from = sel_start_;
    for (size_t k = 0; k < n; ++k) from += s[k];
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
    std::vector<uint8_t> b(kMemInfoLength);
    put_mem_info(b.data(), memory_layout{0x0000, first_, 0x8000, last_});
    a.blocks.push_back(b);
  } else {
    log(command_name(command) + ": unknown command, no answer");
    return;
  }
  respond(command, a);
}

// Runs until stop is set, which it checks at least about every 100 ms while the line is idle. The
// descriptors and stop are borrowed and must stay valid until it returns. Bytes other than SYN and
// STX are ignored here.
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
      // When no byte comes within a second after STX or the last SYN, the command is given up and
      // the loop waits for a new start.
      if (got && c != SYN) handle_command(c);
    }
  }
}

}  // namespace recorder
