// An in-memory line for the link's tests (link/line.h): the test plays the recorder without a
// port, and time is a fake clock that moves only when the host pauses or the test advances it.
//
// The recorder's side is scripted: a peer function sees every byte the host puts (with the
// fake time it was put at) and answers with bytes that arrive after a delay and a gap between
// them on the fake clock; stream() makes a peer that never stops sending. The receive ring
// holds CB_RX_SIZE bytes like the serial driver's; what does not fit waits until there is
// room. Everything the host sent is kept with its time.
//
// A keep-alive timer started on the line (keep_alive_timer) waits on the fake clock: every pause
// of the host and every advance() moves the clock from one of the timer's deadlines to the
// next and lets the timer thread tick at each, so the SYNs carry their exact fake times.
// Before moving the clock past a timer just started, call wait_for_timer().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <vector>

#include "link/line.h"
#include "serial/cb.h"

class memory_line final : public link_line {
 public:
  using ms = std::chrono::milliseconds;

  // A byte the host put, and the fake time since the line was made.
  struct sent_byte {
    uint8_t byte;
    ms at;
    bool operator==(const sent_byte&) const = default;
  };

  // Called for every byte the host puts, outside the line's lock (one call at a time).
  using peer_fn = std::function<void(uint8_t byte, memory_line& line)>;

  memory_line() : start_(clock::time_point{} + std::chrono::hours(1)), now_(start_) {}

  void set_peer(peer_fn peer) {
    std::lock_guard<std::mutex> lock(peer_mu_);
    peer_ = std::move(peer);
  }

  // bytes arrive delay_ms from now, gap_ms apart.
  void answer(const std::vector<uint8_t>& bytes, unsigned delay_ms = 0, unsigned gap_ms = 0) {
    std::lock_guard<std::mutex> lock(mu_);
    auto at = now_ + ms(delay_ms);
    for (uint8_t b : bytes) {
      pending_.emplace(at, b);
      at += ms(gap_ms);
    }
    deliver();
  }

  // A peer that never stops: `byte` every period_ms from now on, until quiet().
  void stream(uint8_t byte, unsigned period_ms) {
    std::lock_guard<std::mutex> lock(mu_);
    stream_byte_ = byte;
    stream_period_ = ms(period_ms);
    stream_next_ = now_;
    streaming_ = true;
    deliver();
  }
  void quiet() {
    std::lock_guard<std::mutex> lock(mu_);
    streaming_ = false;
    pending_.clear();
  }

  std::vector<uint8_t> sent() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<uint8_t> bytes;
    for (const sent_byte& s : sent_) bytes.push_back(s.byte);
    return bytes;
  }
  std::vector<sent_byte> sent_timed() {
    std::lock_guard<std::mutex> lock(mu_);
    return sent_;
  }
  void forget_sent() {
    std::lock_guard<std::mutex> lock(mu_);
    sent_.clear();
  }

  // Fake time since the line was made.
  ms elapsed() {
    std::lock_guard<std::mutex> lock(mu_);
    return std::chrono::duration_cast<ms>(now_ - start_);
  }

  // Moves the fake clock on by d, stopping at each deadline of a waiting timer on the way
  // until the timer has ticked and waits again.
  void advance(ms d) {
    std::unique_lock<std::mutex> lock(mu_);
    const clock::time_point target = now_ + d;
    while (waiting_ && deadline_ <= target) {
      if (deadline_ > now_) now_ = deadline_;
      deliver();
      waiting_ = false;
      busy_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !busy_; });
    }
    now_ = target;
    deliver();
  }

  // Waits until a timer waits on the line (a timer thread just started has begun its
  // schedule). False after a generous real minute without one.
  bool wait_for_timer() {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return waiting_; });
  }

  // ---- link_line ----
  void put(uint8_t byte) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      sent_.push_back({byte, std::chrono::duration_cast<ms>(now_ - start_)});
    }
    std::lock_guard<std::mutex> lock(peer_mu_);
    if (peer_) peer_(byte, *this);
  }
  uint8_t get() override {
    std::lock_guard<std::mutex> lock(mu_);
    deliver();
    if (rx_.empty()) return 0;
    const uint8_t b = rx_.front();
    rx_.pop_front();
    deliver();
    return b;
  }
  uint16_t available() override {
    std::lock_guard<std::mutex> lock(mu_);
    deliver();
    return static_cast<uint16_t>(rx_.size());
  }
  void clear() override {
    std::lock_guard<std::mutex> lock(mu_);
    rx_.clear();
    deliver();
  }
  void flush() override {}
  void pause(unsigned d) override { advance(ms(d)); }
  clock::time_point now() override {
    std::lock_guard<std::mutex> lock(mu_);
    return now_;
  }
  void wait_until(clock::time_point until, std::stop_token stop) override {
    const std::stop_callback on_stop(stop, [this] {
      std::lock_guard<std::mutex> l(mu_);
      changed_.notify_all();
    });
    std::unique_lock<std::mutex> lock(mu_);
    busy_ = false;  // the tick before this wait is done
    deadline_ = until;
    waiting_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return now_ >= until || stop.stop_requested(); });
    if (stop.stop_requested()) {  // the timer ends: nobody ticks any more
      waiting_ = false;
      busy_ = false;
      changed_.notify_all();
    }
  }

 private:
  // Moves what has arrived by now into the receive ring, as far as it has room.
  void deliver() {
    while (!pending_.empty() && pending_.begin()->first <= now_ && rx_.size() < CB_RX_SIZE) {
      rx_.push_back(pending_.begin()->second);
      pending_.erase(pending_.begin());
    }
    while (streaming_ && stream_next_ <= now_) {
      if (rx_.size() < CB_RX_SIZE) rx_.push_back(stream_byte_);
      stream_next_ += stream_period_;
    }
  }

  std::mutex mu_;  // guards everything below
  std::condition_variable changed_;
  const clock::time_point start_;
  clock::time_point now_;
  std::multimap<clock::time_point, uint8_t> pending_;  // not yet arrived, in order
  std::deque<uint8_t> rx_;
  std::vector<sent_byte> sent_;
  bool streaming_ = false;
  uint8_t stream_byte_ = 0;
  ms stream_period_{1};
  clock::time_point stream_next_;
  // The timer waiting on the line: its deadline, and whether it is between two waits.
  bool waiting_ = false;
  bool busy_ = false;
  clock::time_point deadline_;

  std::mutex peer_mu_;
  peer_fn peer_;
};
