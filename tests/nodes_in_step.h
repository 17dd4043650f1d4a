// Several doors driven in step, for the load tests: every door waits at the same prompt before
// any of them is given its key, so that all of them go on together.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness/harness.h"

namespace talmo::harness {

// A host file whole, as the doors left it.
inline std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The key each door gives at one prompt; n is the door's place in the group.
using NodeKey = std::function<std::string(size_t n)>;

struct NodesInStep {
  void Add(DoorOptions options) {
    doors.push_back(std::make_unique<DoorRun>(std::move(options)));
    from.push_back(0);
  }
  bool Start() {
    for (auto& door : doors) {
      if (!door->Start()) return false;
    }
    return true;
  }
  // Waits until every door has shown the text since its last key.
  ::testing::AssertionResult AllShow(const char* text) {
    for (size_t n = 0; n < doors.size(); ++n) {
      if (!doors[n]->caller.WaitForBytes(text, from[n]))
        return ::testing::AssertionFailure() << "door " << n << " " << text << doors[n]->Dump();
    }
    return ::testing::AssertionSuccess();
  }
  // Gives every door its key, one right after the other.
  void Send(const NodeKey& key) {
    for (size_t n = 0; n < doors.size(); ++n) {
      from[n] = doors[n]->caller.Received().size();
      doors[n]->caller.Send(key(n));
    }
  }
  ::testing::AssertionResult Step(const char* shown, const NodeKey& key) {
    ::testing::AssertionResult shownByAll = AllShow(shown);
    if (shownByAll) Send(key);
    return shownByAll;
  }

  std::vector<std::unique_ptr<DoorRun>> doors;
  // Where each door's screen stood at its last key.
  std::vector<size_t> from;
};

// A visiting SysOp's interview that saves a board, prompt by prompt: door n saves "Board n" with
// the number 21255500(10 + n).
inline std::vector<std::pair<const char*, NodeKey>> VisitingSysopSavesBoard() {
  return {
      {"[1] ANSI Color", [](size_t) { return "1"; }},
      {"PAUSE", [](size_t) { return "\r"; }},
      {"use this on the BBS?", [](size_t) { return "n"; }},
      {"within the USA?", [](size_t) { return "y"; }},
      {"a Visiting SysOp?", [](size_t) { return "y"; }},
      {"Name of BBS [40]: ", [](size_t n) { return "Board " + std::to_string(n) + "\r"; }},
      {"BBS Number [12]: ", [](size_t n) { return "21255500" + std::to_string(10 + n); }},
      {"BBS Software [8]: ", [](size_t) { return "renegade\r"; }},
      {"Max. Baud rate [5]: ", [](size_t) { return "28800\r"; }},
      {"Special Features of your BBS [75]: ", [](size_t) { return "\r"; }},
      {"Choice [1-5, A=Abort, S=Save]: ", [](size_t) { return "s"; }},
      {"PAUSE", [](size_t) { return " "; }},
  };
}

}  // namespace talmo::harness
