#include "platform/serial_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace talmo {
namespace {

TEST(SerialPathTest, EnvironmentNamesTheDeviceOfComN) {
  MapEnvironment env;
  env.values["TALMO_COM2"] = "/dev/ttyUSB0";
  EXPECT_EQ(SerialDevicePath(env, 1), "/dev/ttyUSB0");
  EXPECT_EQ(SerialDevicePath(env, 0), "/dev/ttyS0");
  EXPECT_EQ(SerialDevicePath(env, 3), "/dev/ttyS3");
}

TEST(SerialTest, DeviceThatCannotBeOpenedIsNamed) {
  MapEnvironment env;
  env.values["TALMO_COM1"] = "/nonexistent/ttyQ9";
  std::string error;
  EXPECT_EQ(OpenPosixSerial(RealSys(), env, 0, &error), nullptr);
  EXPECT_EQ(error, "/nonexistent/ttyQ9 (No such file or directory)");
  env.values["TALMO_COM1"] = "/dev/null";
  EXPECT_EQ(OpenPosixSerial(RealSys(), env, 0, &error), nullptr);
  EXPECT_EQ(error, "/dev/null (not a serial device)");
}

// The door opens the far side of a pseudo-terminal pair as its COM1; the test is the modem.
class SerialOnPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&modem_, &slave_, name_, nullptr, nullptr), 0);
    tcgetattr(slave_, &before_);
    env_.values["TALMO_COM1"] = name_;
  }
  void TearDown() override {
    if (modem_ >= 0) close(modem_);
    close(slave_);
  }
  int modem_ = -1, slave_ = -1;
  char name_[128] = {};
  termios before_{};
  MapEnvironment env_;
};

TEST_F(SerialOnPtyTest, CarriesBytesInRawModeAndRestoresTheLine) {
  std::string error;
  std::unique_ptr<CommDevice> port = OpenPosixSerial(RealSys(), env_, 0, &error);
  ASSERT_NE(port, nullptr) << error;
  EXPECT_EQ(port->Identification(), name_);
  EXPECT_FALSE(static_cast<PosixSerialDevice&>(*port).hasModemLines());
  termios during{};
  tcgetattr(slave_, &during);
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO));
  EXPECT_EQ(cfgetispeed(&during), cfgetispeed(&before_));
  EXPECT_EQ(during.c_cflag & (CSIZE | PARENB | CSTOPB),
            before_.c_cflag & (CSIZE | PARENB | CSTOPB));
  EXPECT_TRUE(port->Carrier());  // no modem lines: DCD counts as present

  ASSERT_EQ(write(modem_, "F-\r", 3), 3);
  std::string got;
  SendBuffer answers(16);
  for (int i = 0; i < 50 && got.size() < 3; ++i) {
    pollfd p{port->ReadDescriptor(), POLLIN, 0};
    poll(&p, 1, 20);
    char chunk[16];
    got.append(chunk, port->ReadIn(chunk, sizeof chunk, answers));
  }
  EXPECT_EQ(got, "F-\r");
  EXPECT_EQ(port->WriteOut("ok\n"), 3u);
  char echo[8] = {};
  pollfd p{modem_, POLLIN, 0};
  poll(&p, 1, 1000);
  EXPECT_EQ(read(modem_, echo, sizeof echo), 3);  // no LF to CR LF translation
  EXPECT_STREQ(echo, "ok\n");

  port->Release();
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
}

TEST_F(SerialOnPtyTest, ModemHangingUpEndsTheCarrier) {
  std::string error;
  std::unique_ptr<CommDevice> port = OpenPosixSerial(RealSys(), env_, 0, &error);
  ASSERT_NE(port, nullptr) << error;
  close(modem_);
  modem_ = -1;
  char chunk[16];
  SendBuffer answers(16);
  port->ReadIn(chunk, sizeof chunk, answers);
  EXPECT_FALSE(port->Carrier());
}

// Modem lines as a real UART reports them.
class ModemSys : public Sys {
 public:
  int ModemLines(int, unsigned long request, int* value) override {
    if (request == TIOCMGET) *value = lines;
    if (request == TIOCMBIC) {
      lines &= ~*value;
      ++clears;
    }
    return 0;
  }
  int lines = TIOCM_CTS | TIOCM_CD | TIOCM_DTR | TIOCM_RTS;
  int clears = 0;
};

TEST_F(SerialOnPtyTest, ModemLinesPaceSendingGiveCarrierAndHangUp) {
  ModemSys sys;
  int fd = open(name_, O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  PosixSerialDevice port(sys, fd, name_);
  ASSERT_TRUE(port.hasModemLines());
  EXPECT_EQ(port.WriteOut("a"), 1u);
  sys.lines &= ~TIOCM_CTS;
  EXPECT_EQ(port.WriteOut("bc"), 0u);     // held back while CTS is low
  EXPECT_EQ(port.WriteDescriptor(), -1);  // and not to be waited on: the line is ready
  EXPECT_TRUE(port.Carrier());
  sys.lines &= ~TIOCM_CD;
  EXPECT_FALSE(port.Carrier());
  sys.lines |= TIOCM_CD | TIOCM_CTS;
  port.DropLine();
  EXPECT_EQ(sys.lines & (TIOCM_DTR | TIOCM_RTS), 0);
  EXPECT_EQ(sys.clears, 1);
}

}  // namespace
}  // namespace talmo
