// Moves one data block from the recorder emulator to the host and compares the time with
// the line time (bytes x 10 bits / speed) and with a plain read of the same block from the
// device without the driver, measured in the same run.
//
//   kvt-link-bench DEVICE [SPEED [BLOCK]]
//
// The emulator must serve a flight of at least BLOCK bytes with --block-size BLOCK.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link/keep_alive.h"
#include "link/protocol.h"
#include "serial/cb.h"
#include "serial/com.h"
#include "serial/termios_line.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The plain read: the device in raw mode, the command written, the answer read to its end.
double raw_read(const std::string& device, uint32_t speed, uint32_t count) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return -1;
  termios t{};
  tcgetattr(fd, &t);
  const termios saved = t;
  ComLineSettings(t, speed, 8, 'n', 1);
  tcsetattr(fd, TCSANOW, &t);
  tcflush(fd, TCIFLUSH);
  const uint8_t cmd[2] = {STX, CMD_BLOCK};
  const auto t0 = Clock::now();
  if (write(fd, cmd, 2) != 2) return -1;
  std::vector<uint8_t> buf(count + 1);
  size_t got = 0;
  while (got < buf.size()) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) break;
    const ssize_t n = read(fd, buf.data() + got, buf.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  const double s = seconds_since(t0);
  tcsetattr(fd, TCSANOW, &saved);
  close(fd);
  return got == buf.size() ? s : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kvt-link-bench DEVICE [SPEED [BLOCK]]\n");
    return 2;
  }
  const std::string device = argv[1];
  const uint32_t speed = argc > 2 ? static_cast<uint32_t>(std::atol(argv[2])) : 38400;
  const uint32_t count = argc > 3 ? static_cast<uint32_t>(std::atol(argv[3])) : 32768;
  if (count == 0 || count > 32768) {
    std::fprintf(stderr, "kvt-link-bench: BLOCK must be 1 to 32768\n");
    return 2;
  }
  if (!CB_Init(device, speed, 8, 'n', 1)) {
    std::fprintf(stderr, "kvt-link-bench: %s\n", CB_ErrorText().c_str());
    return 1;
  }
  std::vector<uint8_t> buffer(BLOCK_SIZE);
  uint8_t* const block = buffer.data();

  // The first flight of the logbook, selected as the batch download selects it.
  CB_Putc(STX);
  CB_Putc(CMD_LOGBOOK);
  uint8_t record[95];
  if (receive_block(buffer, 95) != link_result::ok || block[0] == 0) {
    std::fprintf(stderr, "kvt-link-bench: no flight in the logbook\n");
    return 1;
  }
  std::memcpy(record, block, 95);
  while (receive_block(buffer, 95) == link_result::ok && block[0] != 0) {
  }
  const uint8_t d[6] = {record[2], record[1], record[4], record[6], record[5], record[8]};
  if (!select_flight(d)) {
    std::fprintf(stderr, "kvt-link-bench: the range was not acknowledged\n");
    return 1;
  }
  hotmode = 0;
  ComRestore();

  const double line = (count + 1) * 10.0 / speed;
  const double raw = raw_read(device, speed, count);

  if (!CB_Init(device, speed, 8, 'n', 1)) {
    std::fprintf(stderr, "kvt-link-bench: %s\n", CB_ErrorText().c_str());
    return 1;
  }
  // The batch's dots, into nothing: the receive with the progress display it has there.
  FILE* dots = std::fopen("/dev/null", "wb");
  const uint32_t dot = count / 20;
  const receive_progress show_dots = [&](receive_step step, uint32_t received) {
    if (step == receive_step::byte_taken && dot != 0 && received % dot == 0) {
      std::fputc('.', dots);
      std::fflush(dots);
    }
  };
  CB_RxClear();
  const auto t0 = Clock::now();
  CB_Putc(STX);
  CB_Putc(CMD_BLOCK);
  const bool ok = receive_block(buffer, static_cast<uint16_t>(count), show_dots) == link_result::ok;
  const double link = seconds_since(t0);
  std::fclose(dots);
  ComRestore();
  if (!ok) {
    std::fprintf(stderr,
                 "kvt-link-bench: the block was not received whole (is the flight "
                 "at least %u bytes and --block-size %u?)\n",
                 count, count);
    return 1;
  }
  std::printf("block of %u bytes + checksum at %u bit/s\n", count, speed);
  std::printf("line time         %8.3f s\n", line);
  if (raw > 0)
    std::printf("plain read        %8.3f s   ratio to line time %.4f\n", raw, raw / line);
  std::printf("driver + link     %8.3f s   ratio to line time %.4f", link, link / line);
  if (raw > 0) std::printf(", to plain read %.4f", link / raw);
  std::printf("\n");
  return link / line <= 1.05 ? 0 : 3;
}
