// The Win32 serial driver under Wine. KVT_TEST_PORT names a COM port whose far end echoes
// every byte (tests/e2e/windows_units.sh links one to a pseudo-terminal); without it the
// tests that need a line are skipped.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "serial/cb.h"
#include "serial/com.h"

namespace {

std::string test_port() {
  const char* p = std::getenv("KVT_TEST_PORT");
  return p != nullptr ? p : "";
}

// Waits up to ms milliseconds for n received bytes.
bool wait_for_bytes(uint16_t n, int ms) {
  for (int i = 0; i < ms && CB_RxBuffData() < n; ++i) Sleep(1);
  return CB_RxBuffData() >= n;
}

DWORD baud_of(const std::string& port) {
  const HANDLE h = CreateFileA(("\\\\.\\" + port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  const BOOL ok = h != INVALID_HANDLE_VALUE && GetCommState(h, &dcb);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return ok ? dcb.BaudRate : 0;
}

}  // namespace

TEST(WinSerialNames, PortNumbersAndNames) {
  EXPECT_EQ(CB_PortDevice(1), "\\\\.\\COM1");
  EXPECT_EQ(CB_PortDevice(9), "\\\\.\\COM9");
  EXPECT_EQ(CB_PortDevice(0), "");
  EXPECT_EQ(CB_PortDevice(10), "");
  struct Case {
    const char* value;
    bool device;
  };
  const Case cases[] = {{"COM12", true}, {"com3", true}, {"\\\\.\\COM12", true},
                        {"5", false},    {"COM", false}, {"C:/dev/port", true}};
  for (const Case& c : cases) EXPECT_EQ(CB_IsDeviceName(c.value), c.device) << c.value;
}

TEST(WinSerialNames, MissingPortIsNamedWithTheSystemsReason) {
  EXPECT_EQ(CB_Init("COM8", 19200, 8, 'n', 1), 0);
  EXPECT_EQ(CB_ErrorText().rfind("Can NOT open serial port COM8: ", 0), 0u) << CB_ErrorText();
  EXPECT_GT(CB_ErrorText().size(), std::string("Can NOT open serial port COM8: ").size());
}

class WinSerialLine : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = test_port();
    if (port_.empty()) GTEST_SKIP() << "KVT_TEST_PORT names no echoing port";
    ASSERT_EQ(CB_Init(port_, 38400, 8, 'n', 1), 1) << CB_ErrorText();
  }
  void TearDown() override { ComRestore(); }
  std::string port_;
};

// More bytes than the transmit ring holds go out in order, come back through the reader
// thread into the receive ring, and arrive whole and in order.
TEST_F(WinSerialLine, BytesMakeTheRoundTripInOrder) {
  EXPECT_EQ(CB_Device(), port_);
  std::vector<uint8_t> sent, got;
  for (int i = 0; i < 2 * CB_TX_SIZE; ++i) sent.push_back(static_cast<uint8_t>(i * 7 + i / 256));
  for (size_t i = 0; i < sent.size(); ++i) {
    CB_Putc(sent[i]);
    while (CB_RxBuffData() > 0) got.push_back(CB_Getc());
  }
  for (int waited = 0; got.size() < sent.size() && waited < 5000; ++waited) {
    if (CB_RxBuffData() > 0)
      got.push_back(CB_Getc());
    else
      Sleep(1);
  }
  EXPECT_EQ(got, sent);
  EXPECT_EQ(CB_TxBuffData(), 0);
}

// More bytes than the receive ring holds arrive while nobody takes any: the ring fills and
// stays full, and once the foreground takes from it the rest follows, none lost, in order.
TEST_F(WinSerialLine, AFullReceiveRingLosesNothing) {
  std::vector<uint8_t> sent, got;
  for (int i = 0; i < CB_RX_SIZE + 1500; ++i)
    sent.push_back(static_cast<uint8_t>(i * 13 + i / 256));
  for (uint8_t b : sent) CB_Putc(b);
  ASSERT_TRUE(wait_for_bytes(CB_RX_SIZE, 5000)) << CB_RxBuffData();
  Sleep(200);  // the rest has come back by now and waits in the driver
  EXPECT_EQ(CB_RxBuffData(), CB_RX_SIZE);
  for (int waited = 0; got.size() < sent.size() && waited < 5000; ++waited) {
    if (CB_RxBuffData() > 0)
      got.push_back(CB_Getc());
    else
      Sleep(1);
  }
  ASSERT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent) << "bytes came back out of order";
}

TEST_F(WinSerialLine, SecondOpenIsRefusedAndTheFirstKeepsWorking) {
  EXPECT_EQ(CB_Init(port_, 38400, 8, 'n', 1), 0);
  EXPECT_EQ(CB_ErrorText(), "Can NOT open serial port " + port_ + ": in use by another program");
  CB_Putc(0x5A);
  ASSERT_TRUE(wait_for_bytes(1, 3000));
  EXPECT_EQ(CB_Getc(), 0x5A);
}

TEST_F(WinSerialLine, RxClearDropsWhatWasReceived) {
  CB_Putc(1);
  CB_Putc(2);
  ASSERT_TRUE(wait_for_bytes(2, 3000));
  CB_RxClear();
  EXPECT_EQ(CB_RxBuffData(), 0);
  CB_Putc(3);
  ASSERT_TRUE(wait_for_bytes(1, 3000));
  EXPECT_EQ(CB_Getc(), 3);
}

TEST(WinSerialRestore, SettingsComeBackAtRestore) {
  const std::string port = test_port();
  if (port.empty()) GTEST_SKIP() << "KVT_TEST_PORT names no echoing port";
  const DWORD before = baud_of(port);
  ASSERT_NE(before, 0u);
  const uint32_t other = before == 9600 ? 4800 : 9600;
  ASSERT_EQ(CB_Init(port, other, 8, 'n', 1), 1) << CB_ErrorText();
  ComRestore();
  EXPECT_EQ(baud_of(port), before);
  // Without a port every operation returns at once.
  CB_Putc(1);
  EXPECT_EQ(CB_Getc(), 0);
  EXPECT_EQ(CB_Device(), "");
}
