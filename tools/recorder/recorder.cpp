#include "recorder/recorder.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/version.h"
#include "os/exit_hooks.h"
#include "recorder/emulator.h"
#include "recorder/line.h"
#include "recorder/options.h"
#include "testkit/flight_sample.h"
#include "testkit/flight_writer.h"
#include "testkit/sign.h"

namespace recorder {

namespace {

std::atomic<bool> g_stop{false};

// SIGINT and SIGTERM end the serving at its next pass; other signals take their course.
signal_action on_stop(int sig) {
  if (sig != SIGINT && sig != SIGTERM) return signal_action::usual;
  g_stop = true;
  return signal_action::go_on;
}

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
  // fread returns 0 both at the end of the file and on an error, so ferror tells them apart, and
  // it must be asked before fclose. After a failed read, out may hold part of the file.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) *error = "can't read " + path;
  return ok;
}

// Appends to flights and stops at the first failure, leaving the samples already built in place.
// Keys are loaded once, before the loop, as signing needs them.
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
    // Three flights share a day, three hours apart, and the day wraps after 28. For i = 4 this
    // gives flight number 2 on day 2, starting at 43200 s, which is 12:00; i = 84 is back on day
    // 1.
    so.day = static_cast<uint8_t>(1 + (i / 3) % 28);
    so.month = 7;
    so.year = 26;
    so.start_time = static_cast<int32_t>(9 * 3600 + (i % 3) * 3 * 3600);
    so.recorder_type = o.recorder_type;
    so.keep_fixes = false;
    const sample_flight f = generate_sample_flight(so);
    // A copy, because sign_stream changes the stream in place and f is const.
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

}  // namespace

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  options o;
  std::string error;
  switch (parse_args(args, &o, &error)) {
    case command::help:
      std::fputs(usage().c_str(), stdout);
      return 0;
    case command::version:
      std::puts("kvt-recorder " KVT_VERSION);
      return 0;
    case command::bad:
      std::fprintf(stderr, "kvt-recorder: %s\n", error.c_str());
      return 2;
    case command::run:
      break;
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

  add_signal_deferral(on_stop);
  emu.serve(l.fd(), o.device.empty() ? l.pace_fd() : -1, g_stop);
  return 0;
}

}  // namespace recorder
