/*
 * Runs the serial driver against pseudo-terminal pairs: the driver opens the slave side as its
 * device, while the test plays the peer on the master side and reads the line settings through its
 * own slave descriptor. Bytes pass through a transmit and a receive ring that are served in the
 * background, so counts are awaited with wait_until instead of being checked at once. The open
 * port is state of the whole process, and ComRestore ends its use and puts the device's earlier
 * settings back. Cases about privileges or the end of a program run in forked children.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "pty_pair.h"
#include "serial/cb.h"
#include "serial/com.h"
#include "serial/detail/port.h"
#include "serial/termios_line.h"

namespace {

class SerialTest : public ::testing::Test {
 protected:
  // Runs before the pair is destroyed, so the driver lets go of the slave while both ends still
  // exist.
  void TearDown() override { ComRestore(); }
  void open_port(uint32_t speed = 38400) {
    ASSERT_EQ(CB_Init(pty.slave(), speed, 8, 'n', 1), 1) << CB_ErrorText();
  }
  PtyPair pty;
};

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  // i * 7 alone would repeat every 256 bytes and hide a lost block of that size. The second term
  // breaks the period: byte 0 is 0, but byte 256 is 1792 + 1, which is 1 modulo 256.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}

TEST(SerialPorts, PortNumbersNameTheFirstFourSerialDevices) {
  EXPECT_EQ(CB_PortDevice(1), "/dev/ttyS0");
  EXPECT_EQ(CB_PortDevice(4), "/dev/ttyS3");
  EXPECT_EQ(CB_PortDevice(0), "");
  EXPECT_EQ(CB_PortDevice(5), "");
}

TEST(SerialPorts, OpenFailuresNameTheDeviceAndTheReason) {
  char file[] = "/tmp/kvt-serial-XXXXXX";
  const int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  // Only the path is needed: an ordinary file opens without trouble but is no terminal, which
  // gives the second message.
  close(fd);
  const std::string plain = file;
  struct Case {
    std::string device;
    std::string message;
  } cases[] = {
      {"/nonexistent/ttyKVT",
       "Can NOT open serial port /nonexistent/ttyKVT: No such file or directory"},
      {plain, "Can NOT open serial port " + plain + ": not a serial device (not a terminal)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CB_Init(c.device, 38400, 8, 'n', 1), 0);
    EXPECT_EQ(CB_ErrorText(), c.message);
    EXPECT_EQ(CB_Device(), "");
  }
  // The uint8_t type picks the overload that takes a port number instead of a device path.
  EXPECT_EQ(CB_Init(uint8_t{9}, 38400, 8, 'n', 1), 0);
  EXPECT_EQ(CB_ErrorText(), "No serial port 9 (ports are 1 to 4 or a device path)");
  unlink(file);
}

// Opening a device the user may not use. Root may open anything, so as root the open is
// tried from a child that has given up its privileges.
TEST(SerialPorts, PermissionErrorTellsWhichGroupToJoin) {
  PtyPair pty;
  ASSERT_EQ(chmod(pty.slave().c_str(), 0), 0);
  struct stat st {};
  ASSERT_EQ(stat(pty.slave().c_str(), &st), 0);
  // The group is looked up from the device itself, because its owner differs between systems.
  const group* g = getgrgid(st.st_gid);
  ASSERT_NE(g, nullptr);
  const std::string expected = "Can NOT open serial port " + pty.slave() +
                               ": Permission denied (the user must be a member of group " +
                               g->gr_name + ", which owns the device)";
  if (geteuid() != 0) {
    EXPECT_EQ(CB_Init(pty.slave(), 38400, 8, 'n', 1), 0);
    EXPECT_EQ(CB_ErrorText(), expected);
    return;
  }
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // The group has to be given up first: once the user id is no longer root, the process may not
    // change its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    CB_Init(pty.slave(), 38400, 8, 'n', 1);
    const std::string& e = CB_ErrorText();
    // The error text lives in the child's memory, so it goes back through the pipe. The child
    // leaves with _exit, which skips the exit handlers it inherited from the test program.
    if (write(pipefd[1], e.data(), e.size()) < 0) _exit(3);
    _exit(0);
  }
  // With the parent's write end closed, a child that ends without writing gives end of file (n =
  // 0) instead of a read that waits forever.
  close(pipefd[1]);
  char buf[512] = {};
  const ssize_t n = read(pipefd[0], buf, sizeof buf - 1);
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_GT(n, 0) << "child could not drop privileges";
  EXPECT_EQ(std::string(buf), expected);
}

TEST_F(SerialTest, SecondOpenOfTheSameDeviceIsRefusedAndTheFirstKeepsWorking) {
  open_port();
  // The refusal holds within one process too, and the failed call must leave the port that is
  // already open untouched.
  EXPECT_EQ(CB_Init(pty.slave(), 38400, 8, 'n', 1), 0);
  EXPECT_EQ(CB_ErrorText(),
            "Can NOT open serial port " + pty.slave() + ": in use by another program");
  CB_Putc(0x55);
  EXPECT_EQ(pty.receive(1), std::vector<uint8_t>{0x55});
  pty.send({0x66});
  ASSERT_TRUE(wait_until([] { return CB_RxBuffData() == 1; }));
  EXPECT_EQ(CB_Getc(), 0x66);
}

TEST_F(SerialTest, EverySpeedReachesTheDeviceRaw) {
  const std::pair<uint32_t, speed_t> speeds[] = {
      {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400}};
  for (const auto& [speed, code] : speeds) {
    ASSERT_EQ(CB_Init(pty.slave(), speed, 8, 'n', 1), 1) << CB_ErrorText();
    termios t{};
    // Settings belong to the device and not to a descriptor, so the test's own slave descriptor
    // sees what the driver set.
    ASSERT_EQ(tcgetattr(pty.slave_fd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), code) << speed;
    EXPECT_EQ(cfgetispeed(&t), code) << speed;
    // Each of these flags would change binary data: ISIG turns byte 0x03 into a signal, IXON takes
    // out 0x11 and 0x13, ICRNL makes 0x0A of 0x0D, and ISTRIP clears the top bit.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    ComRestore();
  }
}

// A pseudo-terminal always keeps 8 bits without parity, so the formats are checked on the
// settings the driver makes.
TEST(SerialSettings, CharacterFormats) {
  struct Case {
    uint8_t bits;
    char parity;
    uint8_t stop;
    tcflag_t size, parity_flags, stop_flag;
  } cases[] = {
      {8, 'n', 1, CS8, 0, 0},
      {7, 'E', 1, CS7, PARENB, 0},
      {6, 'o', 2, CS6, PARENB | PARODD, CSTOPB},
      {5, 'e', 1, CS5, PARENB, 0},
      {8, 'O', 2, CS8, PARENB | PARODD, CSTOPB},
      {8, 'x', 3, CS8, 0, 0},
  };
  for (const Case& c : cases) {
    termios t{};
    // Starts from flags that most cases do not want, so that settings which are only added and
    // never cleared are noticed. CRTSCTS has to go in every case.
    t.c_cflag = PARENB | PARODD | CSTOPB | CS5 | CRTSCTS;
    ASSERT_EQ(ComLineSettings(t, 9600, c.bits, c.parity, c.stop), 1);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size) << int{c.bits} << c.parity;
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD), c.parity_flags) << int{c.bits} << c.parity;
    EXPECT_EQ(t.c_cflag & CSTOPB, c.stop_flag) << int{c.bits} << c.parity;
    EXPECT_EQ(t.c_cflag & (CRTSCTS | CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
  }
  termios t{};
  // A speed without a termios code gives 0, the answer CB_Init turns into its "speed not
  // supported" message.
  EXPECT_EQ(ComLineSettings(t, 12345, 8, 'n', 1), 0);
}

// Compares the four flag words and both speeds; the control characters in c_cc are not looked at.
bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b) &&
         cfgetispeed(&a) == cfgetispeed(&b);
}

// Gives the slave a cooked, 9600 bit/s setting that the driver must put back.
termios cooked(const PtyPair& pty) {
  termios t{};
  tcgetattr(pty.slave_fd(), &t);
  t.c_lflag |= ICANON | ECHO | ISIG;
  t.c_iflag |= ICRNL;
  t.c_oflag |= OPOST | ONLCR;
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  tcsetattr(pty.slave_fd(), TCSANOW, &t);
  // Read back because the kernel may take over only part of a request; later comparisons need what
  // the device really holds.
  tcgetattr(pty.slave_fd(), &t);
  return t;
}

TEST_F(SerialTest, SettingsComeBackOnRestoreAndRefusedSpeedLeavesThemAlone) {
  const termios before = cooked(pty);
  // The open itself works here and only the speed is refused, so the device must come out of it
  // with the settings it had.
  EXPECT_EQ(CB_Init(pty.slave(), 12345, 8, 'n', 1), 0);
  EXPECT_EQ(CB_ErrorText(),
            "Can NOT set serial port " + pty.slave() + " to 12345 bit/s: speed not supported");
  termios now{};
  tcgetattr(pty.slave_fd(), &now);
  EXPECT_TRUE(same_settings(before, now));

  open_port();
  tcgetattr(pty.slave_fd(), &now);
  EXPECT_FALSE(same_settings(before, now));
  ComRestore();
  tcgetattr(pty.slave_fd(), &now);
  EXPECT_TRUE(same_settings(before, now));
  EXPECT_EQ(CB_Device(), "");
  ComRestore();  // a second restore is harmless
}

// Each way a program can end puts the settings back: normal exit, SIGINT, SIGTERM.
TEST(SerialRestore, SettingsComeBackHoweverTheProgramEnds) {
  enum class End { exit_call, sigint, sigterm };
  for (End end : {End::exit_call, End::sigint, End::sigterm}) {
    PtyPair pty;
    const termios before = cooked(pty);
    const pid_t pid = fork();
    if (pid == 0) {
      // Status 5 marks a port that did not open, so it is not taken for a clean end with status 0.
      if (CB_Init(pty.slave(), 19200, 8, 'n', 1) != 1) _exit(5);
      if (end == End::sigint) raise(SIGINT);
      if (end == End::sigterm) raise(SIGTERM);
      // Uses exit and not _exit, because the settings can come back only if the exit handlers and
      // static destructors run.
      exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (end == End::exit_call) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
      // A handler that restored the settings and then simply returned would let the child go on to
      // exit(0), and the parent would miss the signal.
      EXPECT_TRUE(WIFSIGNALED(status)) << "the signal must still end the program";
    }
    termios now{};
    tcgetattr(pty.slave_fd(), &now);
    EXPECT_TRUE(same_settings(before, now)) << static_cast<int>(end);
  }
}

// The port object owns the device: while it lives nobody else gets it, and its end puts the
// settings the device had back and lets the device go.
TEST(SerialPortObject, ItsEndRestoresTheOriginalSettingsAndFreesTheDevice) {
  PtyPair pty;
  const termios before = cooked(pty);
  termios now{};
  {
    serial_port port;
    ASSERT_TRUE(port.open(pty.slave()));
    ASSERT_TRUE(port.save_original());
    ASSERT_TRUE(port.set_line(38400, 8, 'n', 1));
    // This call comes after the line was changed. If it replaced the saved settings, the end of
    // the object would bring back 38400 instead of the cooked state.
    ASSERT_TRUE(port.save_original()) << "kept once: the first settings stay the original";
    tcgetattr(pty.slave_fd(), &now);
    EXPECT_FALSE(same_settings(before, now));
    serial_port second;
    // The lock works between two objects of the same process, and the refused one stays closed.
    const serial_result refused = second.open(pty.slave());
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.message(), "in use by another program");
    EXPECT_FALSE(second.is_open());
  }
  tcgetattr(pty.slave_fd(), &now);
  EXPECT_TRUE(same_settings(before, now));
  serial_port again;
  EXPECT_TRUE(again.open(pty.slave())) << "the device stayed taken";
  EXPECT_EQ(again.device(), pty.slave());
}

TEST_F(SerialTest, FirstByteGoesOutAtOnceAndIdleReturnsWhenTheRingRunsEmpty) {
  open_port();
  EXPECT_EQ(CB_TxIdle(), 1);
  EXPECT_EQ(CB_TxBuffData(), 0);
  const std::vector<uint8_t> bytes = pattern(300);
  for (uint8_t b : bytes) CB_Putc(b);
  EXPECT_EQ(pty.receive(bytes.size()), bytes);
  // The peer can have the last byte before the driver has updated its counters, so this state is
  // awaited.
  EXPECT_TRUE(wait_until([] { return CB_TxBuffData() == 0 && CB_TxIdle() == 1; }));
}

TEST_F(SerialTest, FullTransmitRingWaitsAndLosesNothing) {
  open_port();
  // Nobody reads the master side, so the system buffer fills first, then the ring.
  const size_t total = 200000;
  const std::vector<uint8_t> bytes = pattern(total);
  std::atomic<size_t> queued{0};
  // CB_Putc blocks once the ring is full, so the bytes are queued from a second thread while this
  // one watches.
  std::thread writer([&] {
    for (uint8_t b : bytes) {
      CB_Putc(b);
      ++queued;
    }
  });
  size_t last = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        const size_t q = queued.load();
        // A stall needs the same count in two polls and again after 50 ms, with bytes still to go;
        // a writer that is merely slow would move on in between.
        const bool stalled = q == last && q < total;
        last = q;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return stalled && queued.load() == q;
      },
      10000))
      << "the writer never stalled";
  // The stall must come from a ring filled to its full size and not earlier. Reading from the
  // master then frees room and lets the writer finish.
  EXPECT_EQ(CB_TxBuffData(), CB_TX_SIZE);
  EXPECT_EQ(CB_TxIdle(), 0);
  EXPECT_EQ(pty.receive(total, 2000), bytes);
  writer.join();
  EXPECT_TRUE(wait_until([] { return CB_TxBuffData() == 0 && CB_TxIdle() == 1; }));
}

// A sender faster than the foreground: the ring stops at its size, the rest waits in the
// kernel (the sender held back when that fills too), and every byte comes in order once the
// foreground takes from the ring, also after a clear.
TEST_F(SerialTest, FullReceiveRingLeavesTheRestInTheKernel) {
  open_port();
  const std::vector<uint8_t> bytes = pattern(20000);
  // Sending 20000 bytes can block when the kernel's buffer is full, so it needs its own thread
  // beside the reading loop.
  std::thread sender([&] { pty.send(bytes); });
  ASSERT_TRUE(wait_until([] { return CB_RxBuffData() == CB_RX_SIZE; }));
  // Gives the driver time to take more than the ring holds, if it were to do so.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(CB_RxBuffData(), CB_RX_SIZE);
  for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(CB_Getc(), bytes[i]) << i;
  sender.join();
  EXPECT_EQ(CB_RxBuffData(), 0);
  pty.send(pattern(4000));
  ASSERT_TRUE(wait_until([] { return CB_RxBuffData() == CB_RX_SIZE; }));
  CB_RxClear();  // makes room: what the kernel held comes next
  // Of the 4000 bytes sent, 3000 filled the ring and were cleared; the other 1000 were still in
  // the kernel and now move up, starting with number 3000 of the pattern.
  ASSERT_TRUE(wait_until([] { return CB_RxBuffData() == 1000; }));
  const std::vector<uint8_t> rest = pattern(4000);
  for (size_t i = CB_RX_SIZE; i < rest.size(); ++i) ASSERT_EQ(CB_Getc(), rest[i]) << i;
}

TEST_F(SerialTest, RxClearEmptiesTheRingAndTheNextByteIsTheNextRead) {
  open_port();
  pty.send(pattern(2999));  // the positions stand near the end of the ring
  ASSERT_TRUE(wait_until([] { return CB_RxBuffData() == 2999; }));
  // Leaves 2999 - 2990 = 9 bytes unread; five more make the 14 awaited below, and all of them have
  // to go with the clear.
  for (int i = 0; i < 2990; ++i) CB_Getc();
  pty.send({1, 2, 3, 4, 5});
  ASSERT_TRUE(wait_until([] { return CB_RxBuffData() == 14; }));
  CB_RxClear();
  EXPECT_EQ(CB_RxBuffData(), 0);
  pty.send({0x42});
  ASSERT_TRUE(wait_until([] { return CB_RxBuffData() == 1; }));
  EXPECT_EQ(CB_Getc(), 0x42);
}

TEST_F(SerialTest, ConcurrentWritersKeepEachOthersBytesWhole) {
  open_port();
  // Two threads queue like the foreground and the keep-alive timer do.
  std::thread a([] {
    for (int i = 0; i < 2000; ++i) CB_Putc('a');
  });
  std::thread b([] {
    for (int i = 0; i < 2000; ++i) CB_Putc('b');
  });
  const std::vector<uint8_t> got = pty.receive(4000, 2000);
  a.join();
  b.join();
  ASSERT_EQ(got.size(), 4000u);
  // The order of the two writers is open, so only numbers are checked: 4000 bytes with 2000 "a"
  // leave 2000 for the other thread.
  EXPECT_EQ(std::count(got.begin(), got.end(), 'a'), 2000);
}

TEST_F(SerialTest, PeerThatHangsUpNeverBlocksTheSender) {
  open_port();
  // With the master closed no queued byte can ever be delivered, so CB_Putc must not wait for room
  // that never comes.
  pty.close_master();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 5000; ++i) CB_Putc(0x16);
    done = true;
  });
  EXPECT_TRUE(wait_until([&] { return done.load(); }, 5000));
  writer.join();
  EXPECT_EQ(CB_RxBuffData(), 0);
}

TEST(SerialClosed, OperationsWithoutAPortReturnAtOnce) {
  // Makes sure that no port is open here, whatever ran before. CB_Getc then gives 0 instead of
  // waiting for a byte.
  ComRestore();
  CB_Putc(1);
  EXPECT_EQ(CB_Getc(), 0);
  EXPECT_EQ(CB_TxBuffData(), 0);
  EXPECT_EQ(CB_Device(), "");
}

}  // namespace
