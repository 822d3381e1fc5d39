// The one owner of the ending signals and the exit: hooks run latest first, a removed hook
// never runs, and the screen's deferral holds the first signal and ends on the second.
// Every case runs in a child process, whose hooks write one letter each into a pipe.
#include "os/exit_hooks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

int out_fd = -1;

void say(char c) {
  if (write(out_fd, &c, 1) != 1) _exit(20);
}
void a() { say('a'); }
void b() { say('b'); }
void c() { say('c'); }
void sig_a() { say('A'); }
void sig_b() { say('B'); }
void sig_c() { say('C'); }
// Holds the first SIGTERM and ends on the second; leaves every other signal alone.
signal_action defer_first(int sig) {
  static volatile sig_atomic_t seen = 0;
  if (sig != SIGTERM) return signal_action::usual;
  say('d');
  const bool first = seen == 0;
  seen = 1;
  return first ? signal_action::go_on : signal_action::end_now;
}

struct Outcome {
  std::string said;
  int status = 0;
};

// Runs body in a child and returns what its hooks said and how it ended.
template <typename Body>
Outcome in_child(Body body) {
  int p[2];
  if (pipe(p) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(p[0]);
    out_fd = p[1];
    body();
    _exit(9);
  }
  close(p[1]);
  Outcome o;
  char buf[64];
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;)
    o.said.append(buf, static_cast<size_t>(n));
  close(p[0]);
  waitpid(child, &o.status, 0);
  return o;
}

bool exited(const Outcome& o, int code) {
  return WIFEXITED(o.status) && WEXITSTATUS(o.status) == code;
}
bool killed(const Outcome& o, int sig) {
  return WIFSIGNALED(o.status) && WTERMSIG(o.status) == sig;
}

TEST(ExitHooks, RunLatestFirstAndRemovedHooksNever) {
  const auto stack = [] {
    add_exit_hook(a, sig_a);
    run_at_exit_and_signals(b);
    run_at_exit_and_signals(b);  // once only
    const int gone = add_exit_hook(c, sig_c);
    add_exit_hook(c, sig_c);
    remove_exit_hook(gone);  // below a live hook: its slot stays, it never runs
  };
  Outcome o = in_child([&] {
    stack();
    std::exit(3);
  });
  EXPECT_EQ(o.said, "cba");
  EXPECT_TRUE(exited(o, 3)) << o.status;

  o = in_child([&] {
    stack();
    raise(SIGTERM);
  });
  EXPECT_EQ(o.said, "CbA") << "the signal parts, latest first, then the signal's end";
  EXPECT_TRUE(killed(o, SIGTERM)) << o.status;

  // An ignored signal runs nothing and the program goes on to its exit.
  o = in_child([&] {
    signal(SIGINT, SIG_IGN);
    stack();
    raise(SIGINT);
    std::exit(4);
  });
  EXPECT_EQ(o.said, "cba");
  EXPECT_TRUE(exited(o, 4)) << o.status;
}

TEST(ExitHooks, AStaleHandleRemovesNothing) {
  const Outcome o = in_child([] {
    const int first = add_exit_hook(a, nullptr);
    remove_exit_hook(first);
    add_exit_hook(b, nullptr);  // takes the freed slot
    remove_exit_hook(first);
    remove_exit_hook(-1);
    { const exit_hook scoped(c, nullptr); }
    std::exit(0);
  });
  EXPECT_EQ(o.said, "b");
}

// The deferral lets the first signal through to the program after the hooks above it ran;
// a second one runs the hooks below it too and ends with 128 + the signal.
TEST(ExitHooks, DeferralHoldsTheFirstSignalAndEndsOnTheSecond) {
  Outcome o = in_child([] {
    add_exit_hook(nullptr, sig_a);
    const int deferral = add_signal_deferral(defer_first);
    add_exit_hook(nullptr, sig_b);
    raise(SIGTERM);
    say('-');
    raise(SIGTERM);
    remove_exit_hook(deferral);
  });
  EXPECT_EQ(o.said, "Bd-BdA");
  EXPECT_TRUE(exited(o, 128 + SIGTERM)) << o.status;

  // Removed, it holds nothing; a signal it leaves alone takes the usual course.
  o = in_child([] {
    add_exit_hook(nullptr, sig_a);
    remove_exit_hook(add_signal_deferral(defer_first));
    raise(SIGTERM);
  });
  EXPECT_EQ(o.said, "A");
  EXPECT_TRUE(killed(o, SIGTERM)) << o.status;
  o = in_child([] {
    add_exit_hook(nullptr, sig_a);
    add_signal_deferral(defer_first);
    add_exit_hook(nullptr, sig_b);
    raise(SIGINT);
  });
  EXPECT_EQ(o.said, "BA");
  EXPECT_TRUE(killed(o, SIGINT)) << o.status;
}

}  // namespace
