// Giving up the time slice: block until an input source is readable, the link can take output,
// a signal arrives or the deadline passes. Nothing in the door runs on a clock while it waits.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/clock.h"

namespace talmo {

struct WaitSet {
  int readDescriptors[4] = {-1, -1, -1, -1};
  int writeDescriptor = -1;
  // Monotonic microseconds (Clock::MonotonicMicros) to wake at; -1 for none.
  int64_t deadlineMicros = -1;

  // Wakes at micros at the latest: the earlier of it and the deadline already set.
  void WakeBy(int64_t micros) {
    if (deadlineMicros < 0 || micros < deadlineMicros) deadlineMicros = micros;
  }
};

// Output a device holds back for a sink that is not reading (the SysOp's watch window): the wait
// writes it out as room appears, so that nothing ever waits for that sink itself.
class HeldOutput {
 public:
  virtual ~HeldOutput() = default;
  // The descriptor to wait on for room, or -1 when nothing is held.
  virtual int HeldOutputDescriptor() const = 0;
  // Writes what now fits, without blocking.
  virtual void WriteHeldOutput() = 0;
};

class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual void Wait(const WaitSet& set) = 0;
  // The signal, SIGTERM or SIGINT, that asked for termination; 0 while none has.
  virtual int TerminationSignal() const = 0;
  bool TerminationRequested() const { return TerminationSignal() != 0; }
  // SIGHUP arrived: the carrier is lost.
  virtual bool HangupReceived() const = 0;
  // How many waits have been made so far: what a line was found to be before the last of them
  // may have changed since.
  virtual uint64_t WaitCount() const = 0;
};

// poll(2) on the descriptors and a signal pipe.
class PosixWaiter : public Waiter {
 public:
  PosixWaiter(Clock& clock);
  ~PosixWaiter() override;
  void Wait(const WaitSet& set) override;
  int TerminationSignal() const override;
  bool HangupReceived() const override;
  uint64_t WaitCount() const override { return waits_; }
  // The descriptors it holds of its own (the signal pipe, once a wait has made it).
  std::vector<int> OwnDescriptors() const;
  // Output written out while the waits block; nullptr for none.
  void KeepWriting(HeldOutput* held) { held_ = held; }

 private:
  Clock& clock_;
  HeldOutput* held_ = nullptr;
  uint64_t waits_ = 0;
};

// For tests: each wait first runs the hook (which may deliver input), and when the hook did not
// say input arrived, the manual clock jumps to the deadline.
class FakeWaiter : public Waiter {
 public:
  explicit FakeWaiter(ManualClock& clock) : clock_(clock) {}
  void Wait(const WaitSet& set) override {
    ++waits;
    if (onWait && onWait(set)) return;
    if (set.deadlineMicros >= 0 && set.deadlineMicros > clock_.MonotonicMicros())
      clock_.SetMicros(set.deadlineMicros);
    else if (set.deadlineMicros < 0)
      clock_.Advance(1'000'000);  // a wait without deadline in a test must still move on
  }
  int TerminationSignal() const override { return terminate ? terminationSignal : 0; }
  bool HangupReceived() const override { return hangup; }
  uint64_t WaitCount() const override { return static_cast<uint64_t>(waits); }

  // Returns true when it delivered input, so the clock does not jump.
  std::function<bool(const WaitSet&)> onWait;
  int waits = 0;
  bool terminate = false;
  int terminationSignal = SIGTERM;
  bool hangup = false;

 private:
  ManualClock& clock_;
};

}  // namespace talmo
