// Opening, holding and releasing serial ports, on pseudo-terminals of the
// test's own (never on a port the machine lists).
#include "serial/serial_port.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

namespace corvane::serial {
namespace {
namespace net = boost::asio;
namespace errc = boost::system::errc;
using boost::system::error_code;

// Wraps an errno value as a system error code, the form the cases feed to PortErrorText.
error_code sysError(int e) { return error_code(e, boost::system::system_category()); }

struct TextCase {
  std::string name;
  PortOp op;
  error_code ec;
  std::string text;
};

class PortErrorTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(PortErrorTextTest, MapsToTheLinkText) {
  EXPECT_EQ(PortErrorText(GetParam().op, GetParam().ec), GetParam().text);
}

// For opening, ENOENT means not found, EBUSY and EWOULDBLOCK mean busy, and ENOTTY and an invalid
// argument mean no serial port; anything else falls through to the system's message. For reading,
// an aborted operation gets the closed-port prefix. The other cases shown, reads and writes, give
// the system's plain message.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortErrorTextTest,
    testing::Values(
        TextCase{"OpenMissing", PortOp::Open, sysError(ENOENT), "Serial port not found"},
        TextCase{"OpenHeldByTerminal", PortOp::Open, sysError(EBUSY), "Serial port busy"},
        TextCase{"OpenLockedByFlock", PortOp::Open, sysError(EWOULDBLOCK), "Serial port busy"},
        TextCase{"OpenNoTerminal", PortOp::Open, sysError(ENOTTY), "Invalid serial port"},
        TextCase{"OpenRefusedSetting", PortOp::Open, net::error::invalid_argument, "Invalid serial port"},
        TextCase{"OpenOtherFailure", PortOp::Open, sysError(EACCES), "Permission denied"},
        TextCase{"ReadEndedByClose", PortOp::Read, net::error::operation_aborted,
                 "Port has been closed: Operation canceled"},
        TextCase{"ReadFarEndGone", PortOp::Read, net::error::eof, "End of file"},
        TextCase{"ReadDeviceGone", PortOp::Read, sysError(EIO), "Input/output error"},
        // Only opening knows the special texts.
        TextCase{"ReadMissingIsPlain", PortOp::Read, sysError(ENOENT), "No such file or directory"},
        TextCase{"WriteFailure", PortOp::Write, sysError(EIO), "Input/output error"},
        TextCase{"WriteAbortedIsPlain", PortOp::Write, net::error::operation_aborted, "Operation canceled"}),
    [](const auto& info) { return info.param.name; });

// Claim succeeds only for a path nobody holds. Release frees just the named path, after which it
// can be claimed again.
TEST(PortRegistryTest, OneHolderPerPathUntilReleased) {
  PortRegistry registry;
  EXPECT_TRUE(registry.Claim("/dev/pts/7"));
  EXPECT_FALSE(registry.Claim("/dev/pts/7"));
  EXPECT_TRUE(registry.Claim("/dev/pts/8"));
  EXPECT_TRUE(registry.Held("/dev/pts/7"));
  registry.Release("/dev/pts/7");
  EXPECT_FALSE(registry.Held("/dev/pts/7"));
  EXPECT_TRUE(registry.Held("/dev/pts/8"));
  EXPECT_TRUE(registry.Claim("/dev/pts/7"));
}

struct ModemCase {
  std::string name;
  int (*openFd)();  // the descriptor to try; -1 for none
  bool ok;
};

class RaiseModemLinesTest : public testing::TestWithParam<ModemCase> {};

// Of the two cases, /dev/null, which is no terminal, must pass, while a descriptor of -1 must
// fail.
TEST_P(RaiseModemLinesTest, OnlyMissingModemLinesAreForgiven) {
  int fd = GetParam().openFd();
  error_code ec = RaiseModemLines(fd);
  // Closed before the check, so a failed expectation leaks no descriptor.
  if (fd >= 0) ::close(fd);
  EXPECT_EQ(!ec, GetParam().ok) << ec.message();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RaiseModemLinesTest,
    testing::Values(ModemCase{"NotATerminal", [] { return ::open("/dev/null", O_RDWR); }, true},
                    ModemCase{"ClosedDescriptor", [] { return -1; }, false}),
    [](const auto& info) { return info.param.name; });

// A pseudo-terminal pair: the test plays the device on the master side.
class SerialPortTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[128] = {};
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0) << std::strerror(errno);
    path_ = name;
    // The port is opened afresh by the code under test; our slave descriptor
    // is closed so that it alone holds the line.
    ::close(slave_);
    // -1 records that the slave is already closed.
    slave_ = -1;
  }
  void TearDown() override {
    if (master_ >= 0) ::close(master_);
    std::error_code ignored;
    // The link exists only in tests that called makeLink; errors from removing it are ignored.
    if (!link_.empty()) std::filesystem::remove(link_, ignored);
  }

  termios slaveSettings() {
    // The port's own descriptor is private; a second descriptor sees the
    // same terminal settings.
    int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    EXPECT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
    return t;
  }

  std::string makeLink() {
    // The process id in the name keeps test binaries that run at the same time from sharing a
    // link.
    link_ = std::filesystem::temp_directory_path() / ("corvane-pty-" + std::to_string(::getpid()));
    std::filesystem::create_symlink(path_, link_);
    return link_;
  }

  net::io_context ioc_;
  PortRegistry registry_;
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::string link_;
};

// A rate of 0 is opened as 9600. The line is set to 8 data bits, no parity, one stop bit, and no
// hardware or software flow control.
TEST_F(SerialPortTest, OpensWithTheLineSettingsAndZeroMeans9600) {
  SerialPort port(ioc_.get_executor(), registry_);
  ASSERT_FALSE(port.Open(path_, 0));
  termios t = slaveSettings();
  EXPECT_EQ(::cfgetospeed(&t), B9600);
  EXPECT_EQ(::cfgetispeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), 0u);

  // fast is built while port is open but opened only after port.Close, since the registry allows
  // one holder per path.
  SerialPort fast(ioc_.get_executor(), registry_);
  port.Close();
  ASSERT_FALSE(fast.Open(path_, 115200));
  t = slaveSettings();
  EXPECT_EQ(::cfgetospeed(&t), B115200);
}

TEST_F(SerialPortTest, HeldPortIsBusyUnderAnyNameUntilClosed) {
  SerialPort first(ioc_.get_executor(), registry_);
  ASSERT_FALSE(first.Open(path_, 9600));
  EXPECT_TRUE(registry_.Held(path_));

  SerialPort second(ioc_.get_executor(), registry_);
  // The held port is busy by its own path and through a symlink, so a symlink does not get round
  // the holder's claim.
  EXPECT_EQ(PortErrorText(PortOp::Open, second.Open(path_, 9600)), "Serial port busy");
  EXPECT_EQ(PortErrorText(PortOp::Open, second.Open(makeLink(), 9600)), "Serial port busy");
  EXPECT_FALSE(second.IsOpen());
  // The failed opens did not take the first link's entry away.
  EXPECT_TRUE(registry_.Held(path_));

  // After Close the entry is gone, and the second port can open the same terminal through the
  // link.
  first.Close();
  EXPECT_FALSE(registry_.Held(path_));
  EXPECT_FALSE(second.Open(link_, 9600));
  EXPECT_TRUE(registry_.Held(path_));
}

TEST_F(SerialPortTest, PortInTheRegistryIsBusyWithoutTouchingIt) {
  // What stops root's second open in this process even where no lock would.
  ASSERT_TRUE(registry_.Claim(path_));
  SerialPort port(ioc_.get_executor(), registry_);
  // Busy comes from the registry entry alone, which the test claimed itself; nothing holds a lock
  // on the terminal here.
  EXPECT_EQ(PortErrorText(PortOp::Open, port.Open(makeLink(), 9600)), "Serial port busy");
  // The failed open must not free the other holder's entry.
  EXPECT_TRUE(registry_.Held(path_));
}

TEST_F(SerialPortTest, LockOfAnotherOpenerMakesItBusy) {
  // Another process holding the lock looks the same as another open file
  // description of ours holding it.
  int other = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  // LOCK_NB makes this lock fail at once, instead of waiting, if anything already holds one.
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  SerialPort port(ioc_.get_executor(), registry_);
  EXPECT_EQ(PortErrorText(PortOp::Open, port.Open(path_, 9600)), "Serial port busy");
  // The lock refusal leaves no registry entry behind.
  EXPECT_FALSE(registry_.Held(path_));
  ::close(other);
  // Closing the other descriptor drops its lock, so the same port now opens.
  EXPECT_FALSE(port.Open(path_, 9600));
}

struct OpenFailureCase {
  std::string name;
  std::string path;  // "PTY" is the fixture's terminal
  std::int64_t baud;
  std::string text;
};

class SerialPortOpenFailureTest : public SerialPortTest, public testing::WithParamInterface<OpenFailureCase> {};

TEST_P(SerialPortOpenFailureTest, FailsWithTheTextAndHoldsNothing) {
  const OpenFailureCase& c = GetParam();
  // The PTY marker stands for the fixture's terminal, whose name is known only at run time.
  std::string path = c.path == "PTY" ? path_ : c.path;
  SerialPort port(ioc_.get_executor(), registry_);
  EXPECT_EQ(PortErrorText(PortOp::Open, port.Open(path, c.baud)), c.text);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(registry_.Held(path));
  // The terminal is free for a good open right after.
  SerialPort good(ioc_.get_executor(), registry_);
  // Each failure must release whatever it took, or this open of the same terminal would be busy.
  EXPECT_FALSE(good.Open(path_, 9600));
}

// 12345 is not among the standard termios rates, -9600 is negative, and 2 to the 40th is beyond
// every rate, so all three refuse the pty as no valid serial port.
INSTANTIATE_TEST_SUITE_P(
    Cases, SerialPortOpenFailureTest,
    testing::Values(OpenFailureCase{"Missing", "/dev/corvane-no-such-port", 9600, "Serial port not found"},
                    OpenFailureCase{"EmptyName", "", 9600, "Serial port not found"},
                    OpenFailureCase{"NotATerminal", "/dev/null", 9600, "Invalid serial port"},
                    OpenFailureCase{"UnsupportedRate", "PTY", 12345, "Invalid serial port"},
                    OpenFailureCase{"NegativeRate", "PTY", -9600, "Invalid serial port"},
                    OpenFailureCase{"RateBeyondAnyTerminal", "PTY", 1LL << 40, "Invalid serial port"}),
    [](const auto& info) { return info.param.name; });

TEST_F(SerialPortTest, BytesGoBothWays) {
  SerialPort port(ioc_.get_executor(), registry_);
  ASSERT_FALSE(port.Open(path_, 115200));
  std::vector<std::uint8_t> frame = {0x5A, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFE, 0x64, 0xDD};
  std::size_t written = 0;
  std::vector<std::uint8_t> got;
  net::co_spawn(
      ioc_,
      [&]() -> net::awaitable<void> {
        // Write yields the error and the number of bytes written.
        auto [ec, n] = co_await port.Write(frame);
        EXPECT_FALSE(ec);
        written = n;
        error_code drained = co_await port.Drain();
        EXPECT_FALSE(drained);
        // The device writes its two bytes only after Drain has returned for the outgoing frame.
        EXPECT_EQ(::write(master_, "\x01\x02", 2), 2);
        std::uint8_t byte = 0;
        // Reads one byte at a time until both bytes arrive: a zero-byte read is retried, and an
        // error ends the loop.
        while (got.size() < 2) {
          auto [rec, rn] = co_await port.ReadSome(std::span(&byte, 1));
          EXPECT_FALSE(rec) << rec.message();
          if (rec) break;
          if (rn == 1) got.push_back(byte);
        }
      },
      [](std::exception_ptr e) { EXPECT_FALSE(e); });
  // run_for caps the run at five seconds, so a read that never completes fails the checks instead
  // of hanging.
  ioc_.run_for(std::chrono::seconds(5));
  EXPECT_EQ(written, frame.size());
  std::vector<std::uint8_t> onLine(frame.size());
  // The master side must hold exactly the frame's bytes, unchanged.
  ASSERT_EQ(::read(master_, onLine.data(), onLine.size()), static_cast<ssize_t>(frame.size()));
  EXPECT_EQ(onLine, frame);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{0x01, 0x02}));
}

TEST_F(SerialPortTest, CloseEndsAWaitingReadAsClosed) {
  SerialPort port(ioc_.get_executor(), registry_);
  ASSERT_FALSE(port.Open(path_, 9600));
  error_code readEc, lateEc;
  net::co_spawn(
      ioc_,
      [&]() -> net::awaitable<void> {
        std::uint8_t byte = 0;
        readEc = (co_await port.ReadSome(std::span(&byte, 1))).first;
        // A second read, started after the first has ended, must fail the same way.
        lateEc = (co_await port.ReadSome(std::span(&byte, 1))).first;
      },
      [](std::exception_ptr e) { EXPECT_FALSE(e); });
  // poll runs the coroutine until its first read is waiting, so Close cancels a read in progress.
  ioc_.poll();
  port.Close();
  port.Close();  // a second close changes nothing
  ioc_.run_for(std::chrono::seconds(5));
  EXPECT_EQ(PortErrorText(PortOp::Read, readEc), "Port has been closed: Operation canceled");
  EXPECT_EQ(PortErrorText(PortOp::Read, lateEc), "Port has been closed: Operation canceled");
  // Close also released the registry entry.
  EXPECT_FALSE(registry_.Held(path_));
}

}  // namespace
}  // namespace corvane::serial
