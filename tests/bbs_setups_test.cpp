// The guide's set-ups for MagickaBBS and ENiGMA½, run as the guide gives them: the wrapper
// scripts are taken from docs/sysop-guide.md, with its example directories turned into the
// test's. The BBS's side is played here as the guide describes it: the arguments the BBS
// appends, the pseudo-terminal or the socket it hands over, the drop file it writes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/harness/bbs.h"
#include "tests/harness/harness.h"

namespace talmo::harness {
namespace {

// The shell script of the guide that starts with the line "#!..." and names the file on its
// second line; empty when the guide has none.
std::string GuideScript(std::string_view name) {
  std::ifstream in(std::string(TALMO_SOURCE_DIR) + "/docs/sysop-guide.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string guide = text.str();
  const std::string marker = "# /srv/bbs/doors/talmo/" + std::string(name) + ":";
  const size_t at = guide.find(marker);
  if (at == std::string::npos) return "";
  const size_t start = guide.rfind("```sh\n", at);
  const size_t end = guide.find("```", at);
  if (start == std::string::npos || end == std::string::npos) return "";
  return guide.substr(start + 6, end - start - 6);
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The guide's script with the example's directories and program made this run's.
std::string InstallScript(DoorRun& door, std::string_view name, bool stdio = true) {
  std::string script = GuideScript(name);
  if (script.empty()) return "";
  ReplaceAll(script, "/srv/bbs/doors/talmo", door.Dir());
  ReplaceAll(script, "/srv/bbs/drive_c", door.Dir());
  ReplaceAll(script, "/srv/bbs/magicka", door.Dir() + "/magicka");
  ReplaceAll(script, "/usr/bin/talmo", TalmoProgram());
  if (!stdio) ReplaceAll(script, "stdio=true", "stdio=false");
  std::string path = door.Path(name);
  door.WriteFile(name, script);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// DOOR.SYS as a BBS on Linux writes it: LF line ends, the caller's real name on line 10.
std::string DoorSys(const std::string& name) {
  std::string lines[52] = {"COM1:",
                           "38400",
                           "8",
                           "1",
                           "38400",
                           "Y",
                           "Y",
                           "Y",
                           "Y",
                           name,
                           "Austin, TX",
                           "512-474-8120",
                           "512-474-8120",
                           "SECRET",
                           "20",
                           "1",
                           "12/25/26",
                           "3600",
                           "60",
                           "GR",
                           "25"};
  std::string text;
  for (const std::string& line : lines) text += (line.empty() ? "0" : line) + "\n";
  return text;
}

// DOOR32.SYS for a telnet socket on the descriptor, the caller's login name on line 7.
std::string Door32Sys(const std::string& descriptor, const std::string& name) {
  return "2\n" + descriptor + "\n38400\nTest BBS 1.0\n1\n" + name + "\n" + name +
         "\n20\n60\n1\n1\n";
}

// The caller's answers up to the verdict's pause: ANSI, no password, within the USA, no visiting
// SysOp.
const std::pair<const char*, const char*> kAnswers[] = {
    {"[1] ANSI Color", "1"},  {"PAUSE", "\r"},          {"use this on the BBS?", "n"},
    {"within the USA?", "y"}, {"Visiting SysOp?", "n"}, {"PAUSE", " "},
};

Bbs ApplicantBbs() {
  Bbs bbs;
  bbs.users = {{.name = "NEW CALLER",
                .phone = "212-634-5789",
                .birthDate = "03/15/80",
                .street = "12 Main Street",
                .zipCode = "10001"}};
  return bbs;
}

bool Validated(DoorRun& door) {
  const std::string users = door.ReadFile(kUsersFile);
  return users.size() >= kUserRecordSize &&
         static_cast<uint8_t>(users[static_cast<size_t>(UserOffset::kPrimaryLevel)]) == 50;
}

bool PlayCaller(Endpoint& caller) {
  size_t from = 0;
  for (const auto& [shown, key] : kAnswers) {
    if (!caller.WaitForBytes(shown, from)) return false;
    from = caller.Received().size();
    caller.Send(key);
  }
  return true;
}

TEST(BbsSetupsTest, MagickaWrapperDropsTheAppendedArgumentsInBothModesAndLogsTheExitCode) {
  for (bool stdio : {true, false}) {
    SCOPED_TRACE(stdio ? "Stdio = true (pseudo-terminal)" : "Stdio = false (socket handed over)");
    // Magicka's command line: the wrapper, the node number and the socket's descriptor.
    DoorRun door({.args = {"1", "3"},
                  .link = stdio ? Link::kPty : Link::kTcp,
                  .linkOnStdio = stdio,
                  .linkFdNamed = false,
                  .localConsole = false});
    InstallBbs(door, ApplicantBbs());
    const std::string wrapper = InstallScript(door, "talmo-magicka", stdio);
    ASSERT_FALSE(wrapper.empty()) << "no talmo-magicka in the guide";
    door.WriteFile("magicka/node1/door.sys", DoorSys("New Caller"));
    door.WriteFile("magicka/node1/door32.sys", Door32Sys("3", "NEW CALLER"));
    door.Options().program = wrapper;
    ASSERT_TRUE(door.Start()) << door.Error();
    ASSERT_TRUE(PlayCaller(door.caller)) << door.Dump();
    EXPECT_EQ(door.WaitExit(), 0) << door.Dump();
    EXPECT_TRUE(Validated(door)) << door.Dump();
    EXPECT_FALSE(door.FileExists("TALMO.LOG")) << door.ReadFile("TALMO.LOG");
    EXPECT_NE(door.ReadFile("exit-codes.log").find("node 1: talmo exit code 0"), std::string::npos);
  }
}

// A caller who hangs up hangs up the wrapper's terminal too: it outlives the SIGHUP to log how
// the door ended.
TEST(BbsSetupsTest, MagickaWrapperLogsTheExitCodeAfterAHangUp) {
  DoorRun door({.args = {"2", "5"}, .link = Link::kPty, .localConsole = false});
  InstallBbs(door, ApplicantBbs());
  const std::string wrapper = InstallScript(door, "talmo-magicka");
  ASSERT_FALSE(wrapper.empty());
  door.WriteFile("magicka/node2/door.sys", DoorSys("New Caller"));
  door.Options().program = wrapper;
  ASSERT_TRUE(door.Start()) << door.Error();
  ASSERT_TRUE(door.caller.WaitFor("[1] ANSI Color")) << door.Dump();
  door.caller.Close();
  EXPECT_EQ(door.WaitExit(), 0) << door.Dump();
  EXPECT_NE(door.ReadFile("exit-codes.log").find("node 2: talmo exit code 0"), std::string::npos);
}

// ENiGMA½ with io: stdio needs no wrapper: the door itself with "/S{dropFileDir}" (a directory
// with a final slash) on a pseudo-terminal, DOOR.SYS in upper case.
TEST(BbsSetupsTest, EnigmaStdioRunsTheDoorItselfOnItsDropFileDirectory) {
  DoorRun door({.link = Link::kPty, .localConsole = false});
  door.Options().args = {"/S" + door.Dir() + "/enigma/drop/node1/"};
  InstallBbs(door, ApplicantBbs());
  door.WriteFile("enigma/drop/node1/DOOR.SYS", DoorSys("New Caller"));
  ASSERT_TRUE(door.Start()) << door.Error();
  ASSERT_TRUE(PlayCaller(door.caller)) << door.Dump();
  EXPECT_EQ(door.WaitExit(), 0) << door.Dump();
  EXPECT_TRUE(Validated(door)) << door.Dump();
}

// ENiGMA½ with io: socket listens on {srvPort}; the guide's wrapper connects, and the caller's
// bytes flow raw, without telnet.
TEST(BbsSetupsTest, EnigmaSocketWrapperConnectsToTheBbsPortWithoutTelnet) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));

  DoorRun door({.link = Link::kNone, .localConsole = false});
  InstallBbs(door, ApplicantBbs());
  const std::string wrapper = InstallScript(door, "talmo-enigma-socket");
  ASSERT_FALSE(wrapper.empty()) << "no talmo-enigma-socket in the guide";
  door.WriteFile("enigma/drop/node1/DOOR.SYS", DoorSys("New Caller"));
  door.Options().program = wrapper;
  door.Options().args = {door.Dir() + "/enigma/drop/node1/", port};
  ASSERT_TRUE(door.Start()) << door.Error();

  pollfd waiting{listener, POLLIN, 0};
  ASSERT_EQ(poll(&waiting, 1, 20000), 1) << door.Dump();
  const int caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  ASSERT_GE(caller, 0);
  std::string received;
  auto waitFor = [&](std::string_view text, size_t from) {
    for (;;) {
      if (received.find(text, from) != std::string::npos) return true;
      pollfd readable{caller, POLLIN, 0};
      if (poll(&readable, 1, 20000) != 1) return false;
      char chunk[4096];
      const ssize_t got = read(caller, chunk, sizeof chunk);
      if (got <= 0) return false;
      received.append(chunk, static_cast<size_t>(got));
    }
  };
  size_t from = 0;
  for (const auto& [shown, key] : kAnswers) {
    ASSERT_TRUE(waitFor(shown, from)) << shown << "\n" << received;
    from = received.size();
    ASSERT_EQ(write(caller, key, strlen(key)), static_cast<ssize_t>(strlen(key)));
  }
  EXPECT_EQ(door.WaitExit(), 0) << door.Dump();
  close(caller);
  EXPECT_EQ(received.find("\xFF\xFB"), std::string::npos) << "telnet on a raw socket";
  EXPECT_TRUE(Validated(door)) << door.Dump();
}

}  // namespace
}  // namespace talmo::harness
