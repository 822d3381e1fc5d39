/*
 * Runs the host's side of the recorder link: SYNs wake the recorder, single-byte answers are
 * tested for ACK, and blocks travel with a trailing CRC byte. A selection goes through start_syn,
 * ACK, command, descriptor block and a second ACK. hotmode, which the keep-alive timer reads, is
 * off meanwhile to keep its SYNs out of the exchange.
 */
#include "link/protocol.h"

#include "format/crc8.h"

std::atomic<uint8_t> hotmode{0};

namespace {

link_line& line() { return link_current_line(); }

void pause_ms(unsigned ms) { line().pause(ms); }

// Patience of a receive, in 1 ms polling passes: how long the answer may take to start and
// how long it may pause between two bytes.
constexpr int kPatience = 100;

}  // namespace

void link_pause(unsigned ms) { pause_ms(ms); }

// Takes one byte off the line even when it is not ACK.
bool ack_arrived() { return line().available() != 0 && line().get() == ACK; }

void send_command(uint8_t command) {
  line().put(STX);
  line().put(command);
}

// Input is cleared after the first two SYNs but not the third, whose answer is left for
// ack_arrived.
void start_syn() {
  hotmode = 0;
  line().put(SYN);
  pause_ms(100);
  line().clear();
  line().put(SYN);
  pause_ms(100);
  line().clear();
  line().put(SYN);
  pause_ms(100);
}

void wait_data() {
  for (int i = 0; i < 200; ++i) {
    if (line().available() != 0) return;
    pause_ms(10);
  }
}

void wake_logger() {
  line().put(SYN);
  wait_data();
  line().clear();
  line().put(SYN);
  wait_data();
}

link_result receive_block(std::span<uint8_t> dest, uint16_t count,
                          const receive_progress& progress) {
  // In 32 bits a count of 65535 gives 65536 with the CRC byte, not 0; dest must have room for that
  // byte too.
  const uint32_t total = uint32_t{count} + 1;
  if (dest.data() == nullptr || dest.size() < total) return link_result::bad_argument;
  const auto report = [&](receive_step step, uint32_t received) {
    if (progress) progress(step, received);
  };
  link_line& in = line();
  uint8_t reg = 0xFF;
  uint32_t received = 0;
  int patience = kPatience;
  while (received < total && patience != 0) {
    report(receive_step::polling, received);
    while (received < total && in.available() != 0) {
      dest[received++] = calc_crc(&reg, in.get());
      report(receive_step::byte_taken, received);
      patience = kPatience;
    }
    // A pass that took bytes ends at 99, so a block completed on the last pass is not mistaken for
    // a timeout.
    --patience;
    pause_ms(1);
  }
  if (patience == 0) return received == 0 ? link_result::nothing_came : link_result::broken;
  if (reg != 0) return link_result::checksum;
  report(receive_step::accepted, received);
  return link_result::ok;
}

void drain_line() {
  const hotmode_scope quiet_line(0);
  unsigned quiet = 0;
  // Each arrival restarts the quiet count, while spent bounds the loop on a line that keeps
  // sending.
  for (unsigned spent = 0; quiet < kDrainQuietMs && spent < kDrainLimitMs; spent += 10) {
    if (line().available() != 0) {
      line().clear();
      quiet = 0;
    } else {
      quiet += 10;
    }
    pause_ms(10);
  }
  line().clear();
}

void send_block(const uint8_t* src, uint16_t count) {
  link_line& out = line();
  uint8_t reg = 0xFF;
  for (uint32_t i = 0; i < count; ++i) out.put(calc_crc(&reg, src[i]));
  out.put(reg);
  out.flush();
}

bool select_flight(const uint8_t* descriptor) {
  bool selected = false;
  start_syn();
  if (ack_arrived()) {
    send_command(CMD_SELECT);
    send_block(descriptor, kDescriptorLength);
    pause_ms(100);
    selected = ack_arrived();
  }
  // Set after a failed selection too, because start_syn has turned it off.
  hotmode = 1;
  return selected;
}
