#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/waiter.h"

namespace talmo {
namespace {

// Signal handlers can reach nothing but process-wide state: these three are the only such
// values of the program, written by the handlers and read by the waiter. gTerminate holds the
// number of the signal that asked for the end; the pipe is made by the first wait.
volatile sig_atomic_t gTerminate = 0;
volatile sig_atomic_t gHangup = 0;
volatile sig_atomic_t gSignalPipe[2] = {-1, -1};

void OnSignal(int signal) {
  if (signal == SIGHUP)
    gHangup = 1;
  else
    gTerminate = signal;
  if (gSignalPipe[1] >= 0) {
    int saved = errno;
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(gSignalPipe[1], &byte, 1);
    errno = saved;
  }
}

// Made when first needed, so that a run that never waits (or not before its first words to the
// caller) opens nothing for it.
void OpenSignalPipe() {
  if (gSignalPipe[0] >= 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  gSignalPipe[0] = fds[0];
  gSignalPipe[1] = fds[1];
  // A signal that came before the pipe left its flag but not the byte that ends a wait: the byte
  // goes in now. One that comes from here on writes its own.
  if (gTerminate != 0 || gHangup != 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(fds[1], &byte, 1);
  }
}

}  // namespace

PosixWaiter::PosixWaiter(Clock& clock) : clock_(clock) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

PosixWaiter::~PosixWaiter() = default;

std::vector<int> PosixWaiter::OwnDescriptors() const {
  if (gSignalPipe[0] < 0) return {};
  return {gSignalPipe[0], gSignalPipe[1]};
}

void PosixWaiter::Wait(const WaitSet& set) {
  ++waits_;
  OpenSignalPipe();
  // A signal that came before this wait left a byte in the pipe, so it ends the wait at once;
  // the callers test the flags.
  pollfd fds[7];
  nfds_t count = 0;
  for (int fd : set.readDescriptors)
    if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
  if (set.writeDescriptor >= 0) fds[count++] = {set.writeDescriptor, POLLOUT, 0};
  if (gSignalPipe[0] >= 0) fds[count++] = {gSignalPipe[0], POLLIN, 0};
  for (;;) {
    int timeout = -1;
    if (set.deadlineMicros >= 0) {
      int64_t left = set.deadlineMicros - clock_.MonotonicMicros();
      // Rounded up, so that the wait never ends just before its deadline.
      timeout = left <= 0 ? 0 : static_cast<int>(std::min<int64_t>((left + 999) / 1000, INT_MAX));
    }
    // Held output is written as its sink takes it, without ending the wait: room there is no
    // event for the door.
    const int heldFd = held_ != nullptr ? held_->HeldOutputDescriptor() : -1;
    nfds_t total = count;
    if (heldFd >= 0) fds[total++] = {heldFd, POLLOUT, 0};
    int ready = poll(fds, total, timeout);
    if (ready > 0 && heldFd >= 0 && fds[count].revents != 0) {
      held_->WriteHeldOutput();
      if (--ready == 0 && timeout != 0) continue;
    }
    if (ready > 0 && gSignalPipe[0] >= 0) {
      char drain[16];
      while (read(gSignalPipe[0], drain, sizeof drain) > 0) {
      }
    }
    return;
  }
}

int PosixWaiter::TerminationSignal() const { return gTerminate; }
bool PosixWaiter::HangupReceived() const { return gHangup != 0; }

}  // namespace talmo
