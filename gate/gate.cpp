#include "gate/gate.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "gate/relay.h"
#include "platform/clock.h"
#include "platform/gate_host.h"
#include "platform/sys.h"

namespace talmo::gate {

namespace {

constexpr int64_t kSecond = 1'000'000;
// The node's emulator makes its COM1 link after it starts: looked for after these waits.
constexpr int64_t kCom1RetryFirst = 10'000;
constexpr int64_t kCom1RetryMost = 1'000'000;
constexpr size_t kReadChunk = 4096;

const char kBusy[] = "\r\nAll nodes are busy. Please call again later.\r\n";
const char kNoBbs[] = "\r\nThe BBS could not be started. Please call again later.\r\n";

// The gate's log on standard error, which a reader may stop reading: the gate never waits for
// it. Lines wait in a queue of fixed size while the reader is behind; those that do not fit are
// dropped, counted, and the count said once writing works again.
class GateLog {
 public:
  static constexpr size_t kQueueBytes = 16 * 1024;

  explicit GateLog(int fd) : output_(OpenUnblockedOutput(fd)) {}
  ~GateLog() { CloseUnblockedOutput(&output_); }
  GateLog(const GateLog&) = delete;
  GateLog& operator=(const GateLog&) = delete;

  void Say(const std::string& line) {
    if (gone_) return;
    std::string text = "talmo-gate: " + line + "\n";
    if (text.size() <= queue_.Room())
      queue_.Append(text);
    else
      ++dropped_;
    Flush();
  }
  // Writes what it can now.
  void Flush() {
    while (!gone_ && !queue_.Empty()) {
      ssize_t put = WriteUnblocked(output_, queue_.Front());
      if (put < 0) gone_ = true;
      if (put <= 0) break;
      queue_.Consume(static_cast<size_t>(put));
      if (queue_.Empty() && dropped_ > 0) {
        queue_.Append("talmo-gate: " + std::to_string(dropped_) +
                      " log line(s) dropped: standard error was not being read\n");
        dropped_ = 0;
      }
    }
    if (gone_) queue_.Clear();
  }
  // Where the gate waits for room when lines are waiting (-1: nothing waits).
  int WaitingFd() const { return queue_.Empty() || gone_ ? -1 : output_.fd; }

 private:
  UnblockedOutput output_;
  ByteQueue queue_{kQueueBytes};
  size_t dropped_ = 0;
  bool gone_ = false;
};

struct Node {
  int number = 0;
  bool busy = false;
  int caller = -1;
  std::string peer;
  std::unique_ptr<CallerRelay> relay;
  ChildProcess child;
  int console = -1;
  int com1 = -1;
  std::string com1Path;
  std::string socketPath;
  int64_t com1Deadline = -1;
  int64_t nextCom1Look = -1;
  int64_t com1Retry = kCom1RetryFirst;
  int64_t controlPausedUntil = -1;
  int control = -1;
  int door = -1;      // the door's connection to the gate, open while its program runs
  int doorLine = -1;  // the master of the door's pseudo-terminal
  int64_t giveBackDeadline = -1;
  int64_t endDeadline = -1;
  int endStage = 0;  // 0 not asked to end, 1 waiting after hang-up, 2 after SIGTERM, 3 SIGKILL
  int64_t flushDeadline = -1;
  bool childEnded = false;

  std::string Name() const { return "node " + std::to_string(number); }
};

Node FreshNode(int number) {
  Node node;
  node.number = number;
  return node;
}

class Gate {
 public:
  Gate(const GateConfig& config, const GateTimes& times)
      : config_(config), times_(times), log_(STDERR_FILENO) {
    nodes_.resize(static_cast<size_t>(config.nodes));
    for (size_t i = 0; i < nodes_.size(); ++i) nodes_[i].number = static_cast<int>(i) + 1;
  }

  int Run();

 private:
  int64_t Now() { return clock_.MonotonicMicros(); }
  void Say(const std::string& line) { log_.Say(line); }
  void Accept();
  void PauseListening(int64_t* until, const std::string& what, const std::string& error);
  void StartNode(Node& node, int caller, const std::string& peer);
  void LookForCom1(Node& node);
  void CallerHungUp(Node& node, const std::string& why);
  void NodeEnded(Node& node, int status);
  void Release(Node& node);
  void DoorAsks(Node& node);
  void DoorLetGo(Node& node);
  void GiveBack(Node& node);
  void Service(Node& node, const pollfd* caller, const pollfd* com1, const pollfd* doorLine);
  void Deadlines(Node& node);
  void EndAll();

  const GateConfig& config_;
  GateTimes times_;
  GateLog log_;
  PosixClock clock_;
  std::vector<Node> nodes_;
  int listener_ = -1;
  int64_t listenerPausedUntil_ = -1;
  char chunk_[kReadChunk];
};

void Gate::Accept() {
  for (;;) {
    std::string peer, error;
    int caller = AcceptTcp(listener_, &peer, &error);
    if (caller < 0) {
      // A listener that cannot be emptied would wake the gate at once, again and again.
      if (!error.empty()) PauseListening(&listenerPausedUntil_, "callers", error);
      return;
    }
    auto free = std::find_if(nodes_.begin(), nodes_.end(), [](const Node& n) { return !n.busy; });
    if (free == nodes_.end()) {
      Say("refused caller " + peer + ": all " + std::to_string(config_.nodes) + " nodes are busy");
      WriteSome(caller, kBusy);
      ShutdownSocket(caller);
      CloseDescriptor(&caller);
      continue;
    }
    StartNode(*free, caller, peer);
  }
}

void Gate::PauseListening(int64_t* until, const std::string& what, const std::string& error) {
  Say("cannot take " + what + " now (" + error + "); trying again in 1 s");
  *until = Now() + kSecond;
}

void Gate::StartNode(Node& node, int caller, const std::string& peer) {
  node = FreshNode(node.number);
  node.busy = true;
  node.caller = caller;
  node.peer = peer;
  node.relay = std::make_unique<CallerRelay>();
  node.com1Path = Com1Path(config_, node.number);
  node.socketPath = ControlSocketPath(config_, node.number);
  std::string error;
  auto refuse = [&](const std::string& why) {
    Say("refused caller " + peer + " on " + node.Name() + ": " + why);
    WriteSome(caller, kNoBbs);
    Release(node);
  };
  if (!IsDirectory(config_.runDir)) return refuse("run-dir " + config_.runDir + " is missing");
  // A link left by a node that was killed would be taken for the new node's COM1.
  RemovePath(node.com1Path);
  node.control = ListenUnix(node.socketPath, &error);
  if (node.control < 0) return refuse("door socket " + error);
  PtyPair console;
  if (!OpenPtyPair(25, 80, &console, &error)) return refuse("console " + error);
  node.console = console.master;
  std::vector<std::string> argv;
  for (const std::string& word : config_.nodeCommand)
    argv.push_back(FillPlaceholders(word, node.number, node.com1Path));
  std::vector<std::string> env = ProcessEnvironment();
  env.push_back("TALMO_GATE_NODE=" + std::to_string(node.number));
  env.push_back("TALMO_GATE_COM1=" + node.com1Path);
  for (const std::string& var : config_.nodeEnv)
    env.push_back(FillPlaceholders(var, node.number, node.com1Path));
  bool started = StartInSession(argv, env, console.slave, &node.child, &error);
  CloseDescriptor(&console.slave);
  if (!started) return refuse("node command " + error);
  node.com1Deadline = Now() + times_.com1Appears * kSecond;
  node.nextCom1Look = Now();
  Say(node.Name() + ": caller " + peer + ", started " + argv[0] + " (pid " +
      std::to_string(node.child.pid) + ")");
}

void Gate::LookForCom1(Node& node) {
  std::string error = "no such link";
  bool notTerminal = false;
  if (PathExists(node.com1Path)) {
    node.com1 = OpenTerminal(node.com1Path, &notTerminal, &error);
    if (node.com1 >= 0) {
      node.com1Deadline = node.nextCom1Look = -1;
      return;
    }
  }
  std::string refusal;
  if (notTerminal)
    // Whoever else may write the run directory could lead the caller to any file the gate can
    // open; what is there is not touched.
    refusal = "refused COM1: " + error;
  else if (Now() >= node.com1Deadline)
    refusal = "no COM1 at " + node.com1Path + " after " + std::to_string(times_.com1Appears) +
              " s (" + error + ")";
  if (!refusal.empty()) {
    Say(node.Name() + ": " + refusal + "; ending the node");
    node.com1Deadline = node.nextCom1Look = -1;
    if (node.caller >= 0) WriteSome(node.caller, kNoBbs);
    CallerHungUp(node, "");
    return;
  }
  // Soon at first (an emulator makes it within a second), then less and less often.
  node.com1Retry = std::min(node.com1Retry * 2, kCom1RetryMost);
  node.nextCom1Look = Now() + node.com1Retry;
}

void Gate::CallerHungUp(Node& node, const std::string& why) {
  if (!why.empty()) Say(node.Name() + ": caller " + node.peer + " " + why);
  if (node.caller >= 0) {
    ShutdownSocket(node.caller);
    CloseDescriptor(&node.caller);
  }
  node.relay->CallerGone();
  // The emulator drops carrier when the last descriptor of COM1's slave closes; a door that has
  // the line sees its pseudo-terminal hang up.
  CloseDescriptor(&node.com1);
  CloseDescriptor(&node.doorLine);
  node.com1Deadline = node.nextCom1Look = -1;
  if (node.endStage == 0 && !node.childEnded) {
    node.endStage = 1;
    node.endDeadline = Now() + times_.nodeEnds * kSecond;
  }
}

void Gate::NodeEnded(Node& node, int status) {
  node.childEnded = true;
  Say(node.Name() + ": ended (" + DescribeStatus(status) + ")");
  // A node that ended before its COM1 was there never answered its caller.
  if (node.com1Deadline >= 0 && node.caller >= 0) node.relay->ToCaller().Append(kNoBbs);
  // What the BBS wrote last is still passed on.
  if (node.com1 >= 0 && node.relay->FeedsBbs()) {
    size_t room;
    while ((room = std::min(node.relay->BbsReadRoom(), kReadChunk)) > 0) {
      ssize_t got = ReadSome(node.com1, chunk_, room);
      if (got <= 0) break;
      node.relay->FromBbs(std::string_view(chunk_, static_cast<size_t>(got)));
    }
  }
  CloseDescriptor(&node.com1);
  CloseDescriptor(&node.doorLine);
  CloseDescriptor(&node.door);
  CloseDescriptor(&node.control);
  CloseDescriptor(&node.console);
  RemovePath(node.socketPath);
  RemovePath(node.com1Path);
  node.com1Deadline = node.nextCom1Look = node.giveBackDeadline = node.endDeadline = -1;
  if (node.caller >= 0 && !node.relay->ToCaller().Empty()) {
    node.flushDeadline = Now() + times_.lastOutput * kSecond;
    return;
  }
  Release(node);
}

void Gate::Release(Node& node) {
  if (node.caller >= 0) {
    ShutdownSocket(node.caller);
    CloseDescriptor(&node.caller);
  }
  CloseDescriptor(&node.com1);
  CloseDescriptor(&node.doorLine);
  CloseDescriptor(&node.door);
  CloseDescriptor(&node.control);
  CloseDescriptor(&node.console);
  // Nothing of the node is left in the run directory for the next one to take for its own.
  if (!node.socketPath.empty()) RemovePath(node.socketPath);
  if (!node.com1Path.empty()) RemovePath(node.com1Path);
  node = FreshNode(node.number);
}

void Gate::DoorAsks(Node& node) {
  std::string error;
  int door = AcceptUnix(node.control, &error);
  if (door < 0) {
    if (!error.empty()) PauseListening(&node.controlPausedUntil, node.Name() + "'s doors", error);
    return;
  }
  pid_t peer = -1;
  std::string refusal;
  if (!PeerIsDescendant(door, node.child.pid, &peer))
    refusal = "process " + std::to_string(peer) + " is not one of " + node.Name() + "'s";
  else if (node.door >= 0)
    refusal = "a door already has the caller";
  else if (node.caller < 0 || node.relay->state() != LineState::kRelaying)
    refusal = "the caller has hung up";
  else if (node.com1 < 0)
    refusal = "the BBS has no COM1 line yet";
  PtyPair line;
  if (refusal.empty() && !OpenPtyPair(25, 80, &line, &error)) refusal = "line " + error;
  if (!refusal.empty()) {
    Say(node.Name() + ": refused a door: " + refusal);
    SendMessage(door, EncodeRefusal(refusal), -1);
    CloseDescriptor(&door);
    return;
  }
  if (!SendMessage(door, EncodeGrant({config_.doorEnv, config_.doorDir}), line.slave)) {
    Say(node.Name() + ": the door went before it had the caller");
    CloseDescriptor(&line.master);
    CloseDescriptor(&line.slave);
    CloseDescriptor(&door);
    return;
  }
  CloseDescriptor(&line.slave);
  node.relay->Lend();
  node.door = door;
  node.doorLine = line.master;
  Say(node.Name() + ": caller lent to a door (pid " + std::to_string(peer) + ")");
}

void Gate::DoorLetGo(Node& node) {
  CloseDescriptor(&node.door);
  if (node.relay->state() != LineState::kLent) return;
  node.relay->DoorEnded();
  if (node.doorLine < 0) return GiveBack(node);
  // The program's last output may still be on its way through the pseudo-terminal: it is read
  // until the last holder of the slave lets go, for a short while at most.
  node.giveBackDeadline = Now() + times_.doorLetsGo * kSecond;
}

void Gate::GiveBack(Node& node) {
  CloseDescriptor(&node.doorLine);
  node.giveBackDeadline = -1;
  node.relay->GiveBack();
  Say(node.Name() + ": caller back to the BBS");
}

void Gate::Service(Node& node, const pollfd* caller, const pollfd* com1, const pollfd* doorLine) {
  CallerRelay& relay = *node.relay;
  // Input first, then output, so that what came in goes out in the same round.
  constexpr short kGone = POLLRDHUP | POLLHUP | POLLERR;
  if (caller != nullptr && node.caller >= 0 && (caller->revents & (POLLIN | kGone))) {
    size_t room = std::min(relay.CallerReadRoom(), kReadChunk);
    ssize_t got = room > 0 ? ReadSome(node.caller, chunk_, room) : 0;
    // A caller who has gone is noticed even while nothing of theirs can be read.
    if (got < 0 || (room == 0 && (caller->revents & kGone))) return CallerHungUp(node, "hung up");
    relay.FromCaller(std::string_view(chunk_, static_cast<size_t>(got)));
  }
  if (com1 != nullptr && node.com1 >= 0 && com1->revents != 0) {
    size_t room = std::min(relay.BbsReadRoom(), kReadChunk);
    ssize_t got = room > 0 && (com1->revents & (POLLIN | POLLHUP | POLLERR))
                      ? ReadSome(node.com1, chunk_, room)
                      : 0;
    if (got < 0) {
      // The emulator closed COM1: the node is ending; its exit ends the call.
      CloseDescriptor(&node.com1);
    } else {
      relay.FromBbs(std::string_view(chunk_, static_cast<size_t>(got)));
    }
  }
  if (doorLine != nullptr && node.doorLine >= 0 && doorLine->revents != 0) {
    size_t room = std::min(relay.DoorReadRoom(), kReadChunk);
    ssize_t got = room > 0 ? ReadSome(node.doorLine, chunk_, room) : 0;
    if (got < 0 || (room == 0 && (doorLine->revents & (POLLHUP | POLLERR)))) {
      // Every holder of the door's line has let go.
      if (relay.state() == LineState::kGivingBack) {
        GiveBack(node);
      } else {
        CloseDescriptor(&node.doorLine);
      }
    } else {
      relay.FromDoor(std::string_view(chunk_, static_cast<size_t>(got)));
    }
  }
  if (node.com1 >= 0 && relay.FeedsBbs() && !relay.ToBbs().Empty()) {
    ssize_t put = WriteSome(node.com1, relay.ToBbs().Front());
    if (put > 0) relay.ToBbs().Consume(static_cast<size_t>(put));
  }
  if (node.doorLine >= 0 && relay.FeedsDoor() && !relay.ToDoor().Empty()) {
    ssize_t put = WriteSome(node.doorLine, relay.ToDoor().Front());
    if (put > 0) relay.ToDoor().Consume(static_cast<size_t>(put));
  }
  if (node.caller >= 0 && !relay.ToCaller().Empty()) {
    ssize_t put = WriteSome(node.caller, relay.ToCaller().Front());
    if (put < 0) return CallerHungUp(node, "hung up");
    relay.ToCaller().Consume(static_cast<size_t>(put));
  }
  if (node.childEnded && (node.caller < 0 || relay.ToCaller().Empty())) Release(node);
}

void Gate::Deadlines(Node& node) {
  int64_t now = Now();
  if (node.nextCom1Look >= 0 && now >= node.nextCom1Look) LookForCom1(node);
  if (node.giveBackDeadline >= 0 && now >= node.giveBackDeadline) GiveBack(node);
  if (node.flushDeadline >= 0 && now >= node.flushDeadline) {
    Say(node.Name() + ": caller " + node.peer + " took too long over the last output");
    Release(node);
    return;
  }
  if (node.endDeadline >= 0 && now >= node.endDeadline && !node.childEnded) {
    if (node.endStage == 1) {
      Say(node.Name() + ": still running " + std::to_string(times_.nodeEnds) +
          " s after its caller left; sending SIGTERM");
      SignalGroup(node.child, SIGTERM);
      node.endStage = 2;
      node.endDeadline = now + times_.nodeEndsAfterTerm * kSecond;
    } else {
      Say(node.Name() + ": still running after SIGTERM; sending SIGKILL");
      SignalGroup(node.child, SIGKILL);
      node.endStage = 3;
      node.endDeadline = -1;
    }
  }
}

void Gate::EndAll() {
  for (Node& node : nodes_) {
    if (!node.busy) continue;
    if (node.caller >= 0) CallerHungUp(node, "disconnected: the gate is stopping");
    SignalGroup(node.child, SIGTERM);
  }
  // Each node is waited for (SIGKILL when SIGTERM was not enough), so none outlives the gate;
  // they all had their SIGTERM at once, so they share one wait.
  int64_t until = Now() + times_.nodeEndsAfterTerm * kSecond;
  for (Node& node : nodes_) {
    if (!node.busy || node.child.pid <= 0) continue;
    int status = 0;
    while (!CollectChild(&node.child, &status) && Now() < until) {
      pollfd ended{node.child.pidFd, POLLIN, 0};
      RealSys().Poll(&ended, ended.fd >= 0 ? 1 : 0, 100);
    }
    if (node.child.pid > 0) {
      SignalGroup(node.child, SIGKILL);
      while (!CollectChild(&node.child, &status)) {
        pollfd ended{node.child.pidFd, POLLIN, 0};
        RealSys().Poll(&ended, ended.fd >= 0 ? 1 : 0, 100);
      }
    }
    Release(node);
  }
}

int Gate::Run() {
  int signals = WatchTerminationSignals();
  std::string error;
  listener_ = ListenTcp(config_.listenHost, config_.listenPort, &error);
  if (listener_ < 0) {
    Say(error);
    return 1;
  }
  if (!IsDirectory(config_.runDir)) {
    Say("run-dir " + config_.runDir + " is not a directory");
    return 1;
  }
  Say("listening on " + config_.listenHost + ":" + std::to_string(ListeningPort(listener_)) +
      " for " + std::to_string(config_.nodes) + " node(s)");
  // Where each node's descriptors sit in the poll list (-1: not in it this round).
  struct Slots {
    int caller = -1, com1 = -1, console = -1, child = -1, control = -1, door = -1, doorLine = -1;
  };
  std::vector<pollfd> fds;
  std::vector<Slots> slots(nodes_.size());
  while (TerminationSignalSeen() == 0) {
    fds.clear();
    auto add = [&](int fd, short events) {
      fds.push_back({fd, events, 0});
      return static_cast<int>(fds.size()) - 1;
    };
    int64_t wake = -1;
    auto paused = [&](int64_t* until) {
      if (*until >= 0 && Now() >= *until) *until = -1;
      if (*until >= 0 && (wake < 0 || *until < wake)) wake = *until;
      return *until >= 0;
    };
    // The listener is always first in the list, asking for nothing while it is paused.
    add(listener_, paused(&listenerPausedUntil_) ? 0 : POLLIN);
    if (signals >= 0) add(signals, POLLIN);
    int logAt = log_.WaitingFd() >= 0 ? add(log_.WaitingFd(), POLLOUT) : -1;
    for (size_t i = 0; i < nodes_.size(); ++i) {
      Node& node = nodes_[i];
      Slots& slot = slots[i] = Slots{};
      if (!node.busy) continue;
      for (int64_t deadline :
           {node.nextCom1Look, node.giveBackDeadline, node.endDeadline, node.flushDeadline})
        if (deadline >= 0 && (wake < 0 || deadline < wake)) wake = deadline;
      CallerRelay& relay = *node.relay;
      if (node.caller >= 0) {
        short events = POLLRDHUP;
        if (relay.CallerReadRoom() > 0 && !node.childEnded) events |= POLLIN;
        if (!relay.ToCaller().Empty()) events |= POLLOUT;
        slot.caller = add(node.caller, events);
      }
      if (node.com1 >= 0 && relay.FeedsBbs()) {
        short events = 0;
        if (relay.BbsReadRoom() > 0) events |= POLLIN;
        if (!relay.ToBbs().Empty()) events |= POLLOUT;
        // Nothing asked: a hang-up would still be reported at once, again and again.
        if (events != 0) slot.com1 = add(node.com1, events);
      }
      if (node.doorLine >= 0) {
        short events = 0;
        if (relay.DoorReadRoom() > 0) events |= POLLIN;
        if (relay.FeedsDoor() && !relay.ToDoor().Empty()) events |= POLLOUT;
        if (events != 0) slot.doorLine = add(node.doorLine, events);
      }
      if (node.console >= 0) slot.console = add(node.console, POLLIN);
      if (node.child.pidFd >= 0) slot.child = add(node.child.pidFd, POLLIN);
      if (node.control >= 0 && !paused(&node.controlPausedUntil))
        slot.control = add(node.control, POLLIN);
      if (node.door >= 0) slot.door = add(node.door, POLLIN);
    }
    int timeout = -1;
    if (wake >= 0) {
      int64_t left = wake - Now();
      timeout = left <= 0 ? 0 : static_cast<int>(std::min<int64_t>((left + 999) / 1000, 60'000));
    }
    int ready = RealSys().Poll(fds.data(), fds.size(), timeout);
    if (ready < 0) continue;  // a signal: the loop's test sees it
    if (logAt >= 0 && fds[static_cast<size_t>(logAt)].revents != 0) log_.Flush();
    if (fds[0].revents & POLLIN) Accept();
    for (size_t i = 0; i < nodes_.size(); ++i) {
      Node& node = nodes_[i];
      const Slots& slot = slots[i];
      if (!node.busy) continue;
      auto revents = [&](int at) { return at >= 0 ? fds[static_cast<size_t>(at)].revents : 0; };
      if (revents(slot.console) != 0) {
        // The node's local screen: read so that it never waits on it, and not kept.
        if (ReadSome(node.console, chunk_, sizeof chunk_) < 0) CloseDescriptor(&node.console);
      }
      if (revents(slot.control) != 0) DoorAsks(node);
      auto at = [&](int index) { return index >= 0 ? &fds[static_cast<size_t>(index)] : nullptr; };
      Service(node, at(slot.caller), at(slot.com1), at(slot.doorLine));
      if (!node.busy) continue;
      if (revents(slot.door) != 0 && node.door >= 0) {
        // The door writes nothing more after it has the line: any sign is its end.
        ssize_t got = ReadSome(node.door, chunk_, sizeof chunk_);
        if (got != 0) DoorLetGo(node);
      }
      if (revents(slot.child) != 0 || (node.child.pid > 0 && slot.child < 0)) {
        int status = 0;
        if (CollectChild(&node.child, &status)) NodeEnded(node, status);
      }
      if (node.busy) Deadlines(node);
    }
  }
  Say("stopping (signal " + std::to_string(TerminationSignalSeen()) + ")");
  EndAll();
  CloseDescriptor(&listener_);
  // The last lines are given a moment to reach a slow reader, and no more.
  for (int tries = 0; tries < 10 && log_.WaitingFd() >= 0; ++tries) {
    pollfd room{log_.WaitingFd(), POLLOUT, 0};
    RealSys().Poll(&room, 1, 100);
    log_.Flush();
  }
  return 0;
}

}  // namespace

int RunGate(const GateConfig& config, const GateTimes& times) {
  Gate gate(config, times);
  return gate.Run();
}

}  // namespace talmo::gate
