#include "link/protocol.h"

#include <cstdio>
#include <cstring>

#include "common/filout.h"
#include "format/crc8.h"

uint8_t* block = nullptr;
std::atomic<uint8_t> hotmode{0};

namespace {

std::atomic<link_bar_fn> bar_fn{nullptr};

link_line& line() { return link_current_line(); }

void pause_ms(unsigned ms) { line().pause(ms); }

void draw_bar(uint8_t row, float fraction) {
  if (const link_bar_fn f = bar_fn.load()) f(row, fraction);
}

// Patience of a receive, in 1 ms polling passes: how long the answer may take to start and
// how long it may pause between two bytes.
constexpr int kPatience = 100;

// Sends count bytes of src and the checksum; the bar hook is called before each byte.
template <typename BeforeByte>
void send_checksummed(const uint8_t* src, uint16_t count, BeforeByte before) {
  crcval = 0xFF;
  for (uint32_t i = 0; i < count; ++i) {
    before(i);
    line().put(calc_crc(src[i]));
  }
  line().put(crcval);
}

void wait_tx_empty() { line().flush(); }

}  // namespace

void link_set_bar(link_bar_fn bar) { bar_fn = bar; }

void link_pause(unsigned ms) { pause_ms(ms); }

bool ack_arrived() { return line().available() != 0 && line().get() == ACK; }

void send_command(uint8_t command) {
  line().put(STX);
  line().put(command);
}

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

bool receive_block(uint8_t* dest, uint16_t count) {
  crcval = 0xFF;
  const uint32_t total = uint32_t{count} + 1;
  const uint32_t dot = count / 20;
  uint32_t received = 0;
  int patience = kPatience;
  while (received < total && patience != 0) {
    while (received < total && line().available() != 0) {
      dest[received++] = calc_crc(line().get());
      if (dot != 0 && received % dot == 0) {
        fputc('.', filout);
        fflush(filout);
      }
      patience = kPatience;
    }
    --patience;
    pause_ms(1);
  }
  return crcval == 0 && patience != 0;
}

void drain_line() {
  const uint8_t keep_alive = hotmode.exchange(0);
  unsigned quiet = 0;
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
  hotmode = keep_alive;
}

void send_block(const uint8_t* src, uint16_t count) {
  send_checksummed(src, count, [](uint32_t) {});
  wait_tx_empty();
}

bool select_flight(const uint8_t* descriptor) {
  uint8_t local[kDescriptorLength];
  uint8_t* buf = block ? block : local;
  std::memcpy(buf, descriptor, kDescriptorLength);
  bool selected = false;
  start_syn();
  if (ack_arrived()) {
    send_command(CMD_SELECT);
    send_block(buf, kDescriptorLength);
    pause_ms(100);
    selected = ack_arrived();
  }
  hotmode = 1;
  return selected;
}

link_result hostlink::receive_block_bar(uint8_t row, uint16_t count, float bar_begin,
                                        float bar_size, bool show) {
  if (block == nullptr || count > kMaxBlockData) return link_result::checksum;
  if (bar_size == 0.0f) bar_size = count;
  crcval = 0xFF;
  const uint32_t total = uint32_t{count} + 1;
  uint32_t received = 0;
  int patience = kPatience;
  while (received < total && patience != 0) {
    if (show) draw_bar(row, (static_cast<float>(received) + bar_begin) / bar_size);
    while (received < total && line().available() != 0) {
      block[received++] = calc_crc(line().get());
      patience = kPatience;
    }
    --patience;
    pause_ms(1);
  }
  if (patience == 0) return received == 0 ? link_result::nothing_came : link_result::broken;
  if (crcval != 0) return link_result::checksum;
  if (show) draw_bar(row, (static_cast<float>(received) + bar_begin) / bar_size);
  return link_result::ok;
}

int receive_block_bar(uint8_t row, uint16_t count, float bar_begin, float bar_size, uint8_t show) {
  return link_code(hostlink::receive_block_bar(row, count, bar_begin, bar_size, show != 0), count);
}

void send_block_bar(uint8_t row, uint16_t count, uint8_t show) {
  if (block == nullptr || count > kMaxBlockData) return;
  send_checksummed(block, count, [&](uint32_t i) {
    if (show && i % 100 == 0) draw_bar(row, static_cast<float>(i) / count);
  });
  if (show) draw_bar(row, 1.0f);
  wait_tx_empty();
}
