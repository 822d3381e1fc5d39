#include "data/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "pty_pair.h"

namespace {

// Puts fd on standard input for the life of the object.
struct StdinFrom {
  explicit StdinFrom(int fd) : saved(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
  ~StdinFrom() {
    dup2(saved, STDIN_FILENO);
    close(saved);
  }
  int saved;
};

void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

TEST(KeyPolling, OneKeyOnATerminalWhileWaiting) {
  PtyPair pty;
  termios cooked{};
  tcgetattr(pty.slave_fd(), &cooked);
  cooked.c_lflag |= ICANON | ECHO;
  tcsetattr(pty.slave_fd(), TCSANOW, &cooked);
  StdinFrom in(pty.slave_fd());

  pty.send({'k'});
  settle();
  EXPECT_FALSE(key_pressed());  // a cooked terminal holds the key until Enter
  {
    key_wait wait;
    termios now{};
    tcgetattr(STDIN_FILENO, &now);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u);
    settle();
    EXPECT_TRUE(key_pressed());
    key_take();
    EXPECT_FALSE(key_pressed());
    key_take();  // nothing waiting: returns at once
    pty.send({'x'});
    settle();
    EXPECT_TRUE(key_pressed());
  }
  termios after{};
  tcgetattr(STDIN_FILENO, &after);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

// A function key is a sequence of bytes, which may come in pieces; none of them may stay for
// the shell (after F2 its next command would begin with "OQ"), neither after the key was
// taken nor when the wait ends with keys not taken.
TEST(KeyPolling, AKeyIsTakenWithItsWholeSequenceAndTheWaitLeavesNoBytes) {
  PtyPair pty;
  StdinFrom in(pty.slave_fd());
  {
    key_wait wait;
    pty.send({0x1B, 'O'});
    settle();
    ASSERT_TRUE(key_pressed());
    std::thread rest([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      pty.send({'Q'});
    });
    key_take();
    rest.join();
    settle();
    EXPECT_FALSE(key_pressed());
    pty.send({0x1B, '[', '2', '~', 'l', 's', '\n'});
    settle();
  }
  int waiting = -1;
  ASSERT_EQ(ioctl(STDIN_FILENO, FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 0);
}

TEST(KeyPolling, EndOfFileOrAPipeIsNoKey) {
  const int null_fd = open("/dev/null", O_RDONLY);
  {
    StdinFrom in(null_fd);
    key_wait wait;
    EXPECT_FALSE(key_pressed());
  }
  close(null_fd);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "k", 1), 1);
  {
    StdinFrom in(p[0]);
    key_wait wait;
    EXPECT_FALSE(key_pressed());
  }
  close(p[0]);
  close(p[1]);
}

}  // namespace
