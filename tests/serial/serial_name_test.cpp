// Which typed port names a link opens: serial devices and pseudo-terminal
// slaves only, anything else refused before it is opened, nothing created.
#include "serial/serial_name.h"
#include "serial/serial_port.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace corvane::serial {
namespace {
namespace fs = std::filesystem;

// /proc/tty/drivers of a machine with a UART, a USB adapter and a CDC modem.
constexpr std::string_view kDrivers =
    "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
    "/dev/console         /dev/console    5       1 system:console\n"
    "/dev/ptmx            /dev/ptmx       5       2 system\n"
    "/dev/vc/0            /dev/vc/0       4       0 system:vtmaster\n"
    "acm                  /dev/ttyACM   166 0-255 serial\n"
    "usbserial            /dev/ttyUSB   188 0-511 serial\n"
    "serial               /dev/ttyS       4 64-95 serial\n"
    "pty_slave            /dev/pts      136 0-1048575 pty:slave\n"
    "pty_master           /dev/ptm      128 0-1048575 pty:master\n"
    "unknown              /dev/tty        4 1-63 console\n";

// A device number pair, and whether the drivers list above makes it a serial port.
struct DriverCase {
  const char* name;
  unsigned major, minor;
  bool serial;
};

class SerialTtyTest : public testing::TestWithParam<DriverCase> {};

TEST_P(SerialTtyTest, OnlySerialDriversAndPtySlaves) {
  EXPECT_EQ(IsSerialTty(kDrivers, GetParam().major, GetParam().minor), GetParam().serial);
}

// Major 4 covers two rows: minors 64 to 95 belong to the serial driver and 1 to 63 to a console,
// so 4:64 and 4:95 pass while 4:1 and 4:96 fail. Pseudo-terminal slaves (136) pass, but their
// masters (128) and the system rows of major 5 do not; 1:3 and 10:130 are in no row.
INSTANTIATE_TEST_SUITE_P(
    Drivers, SerialTtyTest,
    testing::Values(DriverCase{"FirstUart", 4, 64, true}, DriverCase{"LastUart", 4, 95, true},
                    DriverCase{"UsbAdapter", 188, 0, true}, DriverCase{"CdcModem", 166, 3, true},
                    DriverCase{"PtySlave", 136, 7, true}, DriverCase{"VirtualConsole", 4, 1, false},
                    DriverCase{"ConsoleMaster", 4, 0, false}, DriverCase{"PastTheUarts", 4, 96, false},
                    DriverCase{"ControllingTerminal", 5, 0, false}, DriverCase{"SystemConsole", 5, 1, false},
                    DriverCase{"PtyMultiplexer", 5, 2, false}, DriverCase{"PtyMaster", 128, 0, false},
                    DriverCase{"NullDevice", 1, 3, false}, DriverCase{"Watchdog", 10, 130, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty drivers list matches nothing, so even a UART number is refused.
TEST(SerialTtyTest, NoDriverListNoSerialPort) { EXPECT_FALSE(IsSerialTty("", 4, 64)); }

// A pseudo-terminal of the test's own and a folder for files that are no port.
class TypedNameTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[128] = {};
    // The slave is closed at once so that only the code under test opens it; the master, kept
    // until TearDown, keeps the terminal in existence.
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0) << std::strerror(errno);
    ::close(slave_);
    pty_ = name;
    // mkdtemp fills in the X's in place, so tmpl then holds the created folder's path.
    char tmpl[] = "/tmp/corvane-typed-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    ::close(master_);
    fs::remove_all(dir_);
  }

  // The text a link would send for opening `name`.
  std::string openText(const std::string& name) {
    // Each call makes a fresh port that shares the fixture's registry, so names are judged one by
    // one.
    SerialPort port(ioc_.get_executor(), registry_);
    auto ec = port.Open(name, 9600);
    return ec ? PortErrorText(PortOp::Open, ec) : "opened";
  }

  boost::asio::io_context ioc_;
  PortRegistry registry_;
  int master_ = -1, slave_ = -1;
  std::string pty_;
  fs::path dir_;
};

TEST_F(TypedNameTest, SerialDevicesOpenUnderEveryName) {
  ASSERT_EQ(pty_.rfind("/dev/", 0), 0u) << pty_;
  fs::path byId = dir_ / "usb-Maker_RS422_A1-if00-port0";
  fs::create_symlink(pty_, byId);
  // The full path, a link to it from another folder, and the name with its leading /dev/ cut off
  // must all open.
  for (const std::string& name : {pty_, byId.string(), pty_.substr(5)}) {
    EXPECT_EQ(openText(name), "opened") << name;
  }
  std::string path;
  // SerialDevicePath reports success with a false error and resolves the link to the terminal's
  // own path.
  ASSERT_FALSE(SerialDevicePath(byId.string(), path));
  EXPECT_EQ(path, pty_) << "one port, one path, whatever the name";
}

TEST_F(TypedNameTest, WhatIsNoSerialDeviceIsRefusedUnopened) {
  fs::path file = dir_ / "notes.txt";
  std::ofstream(file) << "not a port";
  fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::path link = dir_ / "ttyLooksSerial";
  fs::create_symlink(file, link);

  // Any open of the watched file or fifo would queue an IN_OPEN event on this descriptor.
  int watch = ::inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_OPEN), 0);
  ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);

  // A regular file, a fifo, a link with a serial-looking name that points to the file, and a
  // folder are all refused.
  for (const fs::path& name : {file, fifo, link, dir_}) {
    EXPECT_EQ(openText(name.string()), "Invalid serial port") << name;
  }
  // Device files that are no serial port, by path and by bare name.
  for (const std::string& name : {"/dev/null", "null", "/dev/tty", "ptmx", "/dev/zero"}) {
    EXPECT_EQ(openText(name), "Invalid serial port") << name;
  }
  pollfd p{watch, POLLIN, 0};
  // A zero-timeout poll with nothing to read means no watched path was opened during the checks.
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "a refused name was opened";
  ::close(watch);
  EXPECT_FALSE(registry_.Held(file.string()));
}

TEST_F(TypedNameTest, MissingNamesAreNotFoundAndNotCreated) {
  fs::path missing = dir_ / "ttyUSB9";
  // A path in the temporary folder, a bare name and the empty string all map to not found.
  for (const std::string& name : {missing.string(), std::string("corvane-no-such-port"), std::string()}) {
    EXPECT_EQ(openText(name), "Serial port not found") << name;
  }
  // Neither the path nor the bare name, which would be relative to the working folder, exists
  // afterwards.
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_FALSE(fs::exists("corvane-no-such-port"));
}

}  // namespace
}  // namespace corvane::serial
