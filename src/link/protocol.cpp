/*
 * Builds on the serial driver; CB_Getc runs only after CB_RxBuffData reports data.
 */
#include "link/protocol.h"

#include "serial/cb.h"

bool ack_arrived() { return CB_RxBuffData() != 0 && CB_Getc() == ACK; }

void send_command(uint8_t command) {
  CB_Putc(STX);
  CB_Putc(command);
}
