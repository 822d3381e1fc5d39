// The keep-alive of the recorder link: while hotmode (link/protocol.h) is set, a SYN about
// every 0.99 s, so that the recorder stays awake while the host waits or the pilot looks at
// the logbook.
#pragma once

#include <thread>

#include "link/line.h"
#include "os/exit_hooks.h"

// One timer tick (about 18.2 per second): every 18th tick, while hotmode is set, a SYN is
// queued on the link's current line. Tests may call it directly as a fake timer.
void time_synchro();

// The keep-alive timer: a thread that ticks every 1/18.2 s of line's clock from construction
// to destruction and sends its SYNs on line, owned by the scope that needs the keep-alive (the
// program, after the serial port is opened). Its destruction stops the thread and waits for it.
// Should the program end through exit() from inside that scope, an exit hook stops it first, so
// that it is gone before the serial port, registered earlier, is restored. One at a time.
class keep_alive_timer {
 public:
  explicit keep_alive_timer(link_line& line = link_current_line());
  ~keep_alive_timer();
  keep_alive_timer(const keep_alive_timer&) = delete;
  keep_alive_timer& operator=(const keep_alive_timer&) = delete;

  // Stops the thread and waits for it; safe to call again.
  void stop();

 private:
  std::jthread thread_;
  exit_hook exit_hook_;
};

// Stops the running timer thread (see keep_alive_timer), if any, and waits for it.
void oldtime();
