/*
 * Translates between bit rates and termios speed codes through one table, and turns a termios
 * value into raw settings for a line. ComLineSettings only edits the structure it is given, so the
 * caller must read the device's settings first and apply the result afterwards.
 */
#include "serial/termios_line.h"

namespace {

struct speed_entry {
  uint32_t bps;
  speed_t code;
};

constexpr speed_entry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

}  // namespace

bool termios_speed_code(uint32_t bps, speed_t* code) {
  for (const speed_entry& sp : kSpeeds) {
    if (sp.bps == bps) {
      *code = sp.code;
      return true;
    }
  }
  return false;
}

uint32_t termios_bps(speed_t code) {
  for (const speed_entry& sp : kSpeeds)
    if (sp.code == code) return sp.bps;
  return 0;
}

int ComLineSettings(termios& t, uint32_t speed, uint8_t data_bits, char parity, uint8_t stop_bits) {
  speed_t code = 0;
  if (!termios_speed_code(speed, &code)) return 0;
  cfmakeraw(&t);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  // CSIZE is a field of several bits and cfmakeraw has just set it to CS8; without clearing it,
  // OR-ing in CS7 would still leave eight data bits.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
  t.c_cflag |= CLOCAL | CREAD;
  switch (data_bits) {
    case 5:
      t.c_cflag |= CS5;
      break;
    case 6:
      t.c_cflag |= CS6;
      break;
    case 7:
      t.c_cflag |= CS7;
      break;
    default:
      t.c_cflag |= CS8;
      break;
  }
  // Upper-cases ASCII letters, so 'e' (101) becomes 'E' (69); a value other than E or O leaves
  // parity off.
  const char p = static_cast<char>(parity >= 'a' && parity <= 'z' ? parity - 32 : parity);
  if (p == 'E') t.c_cflag |= PARENB;
  if (p == 'O') t.c_cflag |= PARENB | PARODD;
  if (stop_bits == 2) t.c_cflag |= CSTOPB;
  // A blocking read waits for at least one byte, with no timer.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, code);
  cfsetospeed(&t, code);
  return 1;
}
