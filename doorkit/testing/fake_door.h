// A door on fake platform services: manual clock, scripted console and caller, fixed environment.
// Tests build one, adjust the session and call the operations on fake.door.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "doorkit/terminal/door.h"

namespace talmo {

class FakeCommFactory : public CommDeviceFactory {
 public:
  std::unique_ptr<CommDevice> OpenLink() override {
    if (!linkAnswers) return nullptr;
    auto device = std::make_unique<FakeCommDevice>();
    link = device.get();
    return device;
  }
  std::unique_ptr<CommDevice> OpenLinkOn(int descriptor) override {
    linkDescriptor = descriptor;
    return OpenLink();
  }
  std::unique_ptr<CommDevice> OpenSerial(int port, std::string* error) override {
    if (!serialOpens) {
      *error = "cannot open /dev/ttyS" + std::to_string(port);
      return nullptr;
    }
    auto device = std::make_unique<FakeCommDevice>();
    device->identification = "serial";
    serial = device.get();
    return device;
  }

  bool linkAnswers = true;
  // The descriptor OpenLinkOn was asked for (-1: the ordinary OpenLink was used).
  int linkDescriptor = -1;
  bool serialOpens = true;
  FakeCommDevice* link = nullptr;    // owned by the comm state once opened
  FakeCommDevice* serial = nullptr;  // likewise
};

struct FakeDoor {
  explicit FakeDoor(std::vector<std::string> args = {}) : door(platform, exits, std::move(args)) {
    clock.SetNow({1996, 1, 1, 1, 12, 0, 0, 0});
    door.tasker.StartMicros = clock.MonotonicMicros();
  }

  // Makes the session remote with a scripted caller already connected (a FakeCommDevice), its
  // bytes going through a send buffer of the given size as every link's do.
  FakeCommDevice& ConnectCaller(size_t sendCapacity = CommDevice::kSendCapacity) {
    auto device = std::make_unique<FakeCommDevice>();
    device->sendCapacity = sendCapacity;
    FakeCommDevice& ref = *device;
    CommAttach(door.comm, std::move(device));
    door.comm.Driver = CommDriver::kFossil;
    door.comm.Opened = true;
    door.session.Local = false;
    door.session.LocalEcho = true;
    return ref;
  }

  // What the caller has been sent, with what still waits in the send buffer written out first
  // (as the exit step would) as far as the line takes it.
  const std::string& Sent(const FakeCommDevice& caller) {
    while (door.comm.send && !door.comm.send->empty() && CommWriteOut(door.comm) > 0) {
    }
    return caller.sent;
  }

  ManualClock clock;
  MapEnvironment env;
  FakeWaiter waiter{clock};
  ScriptedRandom random{{}};
  FakeConsoleDevice console;
  FakeCommFactory comm;
  ExitChain exits;
  Platform platform{clock, env, waiter, random, console, comm, "/opt/talmo/talmo"};
  Door door;
};

}  // namespace talmo
