// Preloaded into the server (LD_PRELOAD) by the process tests and benchmarks
// that need the disk and the serial line to take the time real ones take. A
// pseudo-terminal has no line timing: its drain returns at once. Here a drain
// waits as long as a UART needs for the bytes written to that terminal since
// the last drain, at the speed last set on it (10 bits per byte). Two
// variables hold the waits until a test lets them go, so that it can show
// what the server does meanwhile without timing anything:
// CORVANE_DRAIN_GATE and CORVANE_FSYNC_GATE name files; each drain of a
// terminal (each fsync) waits until its file exists.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kFds = 4096;
constexpr int kLines = 64;

struct Line {
  std::atomic<dev_t> device{0};
  std::atomic<unsigned> baud{0};
  std::atomic<std::uint64_t> pending{0};
};

Line lines[kLines];
std::atomic<int> lineOfFd[kFds];  // index + 1 into lines; 0 for none

int (*realTcsetattr)(int, int, const termios*);
int (*realTcdrain)(int);
ssize_t (*realWrite)(int, const void*, size_t);
ssize_t (*realWritev)(int, const iovec*, int);
int (*realClose)(int);
int (*realFsync)(int);
const char* drainGate = nullptr;
const char* fsyncGate = nullptr;

template <class F>
void resolve(F& f, const char* name) {
  f = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void init() {
  if (realWrite) return;
  resolve(realTcsetattr, "tcsetattr");
  resolve(realTcdrain, "tcdrain");
  resolve(realWrite, "write");
  resolve(realWritev, "writev");
  resolve(realClose, "close");
  resolve(realFsync, "fsync");
  drainGate = std::getenv("CORVANE_DRAIN_GATE");
  fsyncGate = std::getenv("CORVANE_FSYNC_GATE");
}

void waitFor(const char* gate) {
  if (!gate) return;
  while (::access(gate, F_OK) != 0) {
    timespec t{0, 5'000'000};
    ::nanosleep(&t, nullptr);
  }
}

void sleepMicros(std::uint64_t us) {
  timespec t{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  while (::nanosleep(&t, &t) != 0) {
  }
}

unsigned bitsPerSecond(speed_t s) {
  switch (s) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
  }
}

Line* lineOfDevice(int fd, bool make) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return nullptr;
  for (Line& l : lines) {
    if (l.device.load() == st.st_rdev) return &l;
  }
  if (!make) return nullptr;
  for (Line& l : lines) {
    dev_t none = 0;
    if (l.device.compare_exchange_strong(none, st.st_rdev)) return &l;
  }
  return nullptr;
}

void count(int fd, ssize_t n) {
  if (n <= 0 || fd < 0 || fd >= kFds) return;
  int index = lineOfFd[fd].load(std::memory_order_relaxed);
  if (index) lines[index - 1].pending += static_cast<std::uint64_t>(n);
}

}  // namespace

extern "C" {

int tcsetattr(int fd, int action, const termios* t) {
  init();  // a call may come before the constructors have run
  int r = realTcsetattr(fd, action, t);
  if (r == 0 && fd >= 0 && fd < kFds) {
    if (Line* l = lineOfDevice(fd, true)) {
      l->baud = bitsPerSecond(::cfgetospeed(t));
      lineOfFd[fd] = static_cast<int>(l - lines) + 1;
    }
  }
  return r;
}

ssize_t write(int fd, const void* data, size_t size) {
  init();
  ssize_t n = realWrite(fd, data, size);
  count(fd, n);
  return n;
}

ssize_t writev(int fd, const iovec* iov, int iovcnt) {
  init();
  ssize_t n = realWritev(fd, iov, iovcnt);
  count(fd, n);
  return n;
}

int close(int fd) {
  init();
  if (fd >= 0 && fd < kFds) lineOfFd[fd] = 0;
  return realClose(fd);
}

int tcdrain(int fd) {
  init();
  if (Line* l = lineOfDevice(fd, false)) {
    const std::uint64_t bytes = l->pending.exchange(0);
    const unsigned baud = l->baud.load();
    sleepMicros(baud ? bytes * 10 * 1000000 / baud : 0);
    waitFor(drainGate);
  }
  return realTcdrain(fd);
}

int fsync(int fd) {
  init();
  waitFor(fsyncGate);
  return realFsync(fd);
}

}  // extern "C"
