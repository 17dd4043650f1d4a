/*
 * Checks how settings text, listen addresses, command lines and door messages turn into values,
 * and which inputs are turned down. The parsers report through their result: an optional that is
 * filled on success, or left empty with an error text beside it. The tests share no state and open
 * no sockets, so they can run in any order.
 */
#include "gate/config.h"

#include <gtest/gtest.h>

namespace talmo::gate {
namespace {

TEST(GateConfig, ReadsAFieldSetUp) {
  auto result = ParseConfig(
      "# the BBS of the field kit\n"
      "listen = 127.0.0.1:2399\r\n"
      "nodes = 3\n"
      "run-dir = /srv/bbs1/run/\n"
      "node-command = /kit/run-dosemu.sh /srv/bbs1 -t -E \"C:\\RGCOM.BAT -B38400 -Q\"\n"
      "node-env = TALMO_DOOR_ENV=TALMO_GATE_COM1={com1} TALMO_GATE_NODE={node}\n"
      "door-env = TALMO_DRIVE_C=/srv/bbs1/home/dosc\n"
      "door-dir = /srv/bbs1/doors\n");
  // ASSERT stops the test here when parsing fails, because the next line dereferences the
  // optional.
  ASSERT_TRUE(result.config) << result.error;
  const GateConfig& config = *result.config;
  EXPECT_EQ(config.listenHost, "127.0.0.1");
  EXPECT_EQ(config.listenPort, 2399);
  EXPECT_EQ(config.nodes, 3);
  // The trailing slash of the input is dropped, so the paths built from runDir below have a single
  // slash.
  EXPECT_EQ(config.runDir, "/srv/bbs1/run");
  // The command is split into words once, at parse time. The gate fills placeholders in word by
  // word later, so a path with spaces in it stays one argument.
  EXPECT_EQ(config.nodeCommand, (std::vector<std::string>{"/kit/run-dosemu.sh", "/srv/bbs1", "-t",
                                                          "-E", "C:\\RGCOM.BAT -B38400 -Q"}));
  ASSERT_EQ(config.nodeEnv.size(), 1u);
  // Only the first = ends the setting's name, and the value is not split at spaces. It is stored
  // with its placeholders, since one setting serves all nodes.
  EXPECT_EQ(FillPlaceholders(config.nodeEnv[0], 2, Com1Path(config, 2)),
            "TALMO_DOOR_ENV=TALMO_GATE_COM1=/srv/bbs1/run/node2.com1 TALMO_GATE_NODE=2");
  EXPECT_EQ(config.doorEnv, (std::vector<std::string>{"TALMO_DRIVE_C=/srv/bbs1/home/dosc"}));
  EXPECT_EQ(config.doorDir, "/srv/bbs1/doors");
  // Gate and door each work this path out from the config and the node number, so both must be
  // given the same run-dir to meet.
  EXPECT_EQ(ControlSocketPath(config, 2), "/srv/bbs1/run/node2.sock");
}

TEST(GateConfig, TheDoorGetsTheSettingsTheGateSends) {
  // The second entry holds a space and two equals signs, which the encoding must not take for
  // separators.
  DoorGrant sent{{"TALMO_DRIVE_C=/c", "A=b c=d"}, "/srv/doors"};
  std::string refusal;
  auto got = DecodeGrant(EncodeGrant(sent), &refusal);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->env, sent.env);
  EXPECT_EQ(got->dir, sent.dir);
  // A refusal decodes to no grant, with its reason in the string that the door prints.
  EXPECT_FALSE(DecodeGrant(EncodeRefusal("a door already has the caller"), &refusal));
  EXPECT_EQ(refusal, "a door already has the caller");
  EXPECT_FALSE(DecodeGrant("HELLO", &refusal));
  // However many settings a SysOp writes, the answer fits in one message.
  std::string many = "run-dir = /r\nnode-command = bbs\n";
  // Each entry is 19 characters plus the digits of i: 10 * 20 + 90 * 21 + 100 * 22 = 4290, already
  // over 4096 without separators.
  for (int i = 0; i < 200; ++i) many += "door-env = SETTING_" + std::to_string(i) + "=some value\n";
  auto result = ParseConfig(many);
  EXPECT_FALSE(result.config);
  EXPECT_EQ(result.error, "door-env and door-dir are longer than 4096 bytes together");
}

TEST(GateConfig, NamesTheLineOfEachFault) {
  const std::string base = "run-dir = /r\nnode-command = bbs\n";
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {base + "listen = 2323\n", "line 3: listen wants address:port"},
      {base + "listen = [::1:2323\n", "line 3: listen wants address:port"},
      {base + "listen = 127.0.0.1:70000\n", "line 3: listen wants address:port"},
      {base + "nodes = 0\n", "line 3: nodes wants a number from 1 to 250"},
      {base + "nodes = 2x\n", "line 3: nodes wants a number"},
      // Hostile sizes: one over the most, and past what an int holds.
      {base + "nodes = 251\n", "line 3: nodes wants a number from 1 to 250"},
      {base + "nodes = 99999999999999999999\n", "line 3: nodes wants a number"},
      {base + "listen = 127.0.0.1:-1\n", "line 3: listen wants address:port"},
      {base + "listen = 127.0.0.1:\n", "line 3: listen wants address:port"},
      {base + "run-dir = relative\n", "line 3: run-dir wants a full path"},
      {base + "door-dir = doors\n", "line 3: door-dir wants a full path"},
      {base + "node-command = \"open\n", "line 3: node-command has a quote left open"},
      {base + "door-env = 1X=2\n", "line 3: door-env wants NAME=value"},
      {base + "door-env = X\n", "line 3: door-env wants NAME=value"},
      {base + "colour = blue\n", "line 3: unknown setting \"colour\""},
      {base + "just words\n", "line 3: not NAME = value"},
      {"run-dir = /r\n", "no node-command set"},
      {"node-command = bbs\n", "no run-dir set"},
  };
  for (const Case& c : cases) {
    auto result = ParseConfig(c.text);
    EXPECT_FALSE(result.config) << c.text;
    // Only the start is compared, so a message may go on with more detail than the case lists.
    EXPECT_EQ(result.error.substr(0, c.error.size()), c.error) << c.text;
  }
}

// An IPv6 host needs brackets because it has colons itself, and they are removed from the result.
// An empty host means every IPv4 address.
TEST(GateConfig, ListenAddresses) {
  struct Case {
    const char* text;
    const char* host;
    int port;
  } cases[] = {
      {"127.0.0.1:23", "127.0.0.1", 23}, {"[::1]:2323", "::1", 2323}, {":2323", "0.0.0.0", 2323}};
  for (const Case& c : cases) {
    std::string host;
    int port = 0;
    ASSERT_TRUE(ParseListen(c.text, &host, &port)) << c.text;
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
}

TEST(GateCommandLine, GateAndDoorForms) {
  auto gate = ParseCommandLine({"--config", "/etc/g.conf"});
  ASSERT_TRUE(gate.command) << gate.error;
  EXPECT_EQ(gate.command->kind, GateCommand::Kind::kGate);
  EXPECT_EQ(gate.command->configPath, "/etc/g.conf");

  // Everything after -- is the program's, options of the gate's own included.
  auto door = ParseCommandLine(
      {"door", "--node", "2", "--config", "/c", "--", "/usr/bin/talmo", "--node", "x"});
  ASSERT_TRUE(door.command) << door.error;
  EXPECT_EQ(door.command->kind, GateCommand::Kind::kDoor);
  EXPECT_EQ(door.command->door.node, 2);
  EXPECT_EQ(door.command->door.configPath, "/c");
  EXPECT_EQ(door.command->door.program,
            (std::vector<std::string>{"/usr/bin/talmo", "--node", "x"}));

  auto defaults = ParseCommandLine({"door", "--", "prog"});
  ASSERT_TRUE(defaults.command);
  EXPECT_EQ(defaults.command->door.configPath, kDefaultConfigPath);
  // The node stays unset rather than getting a default, which lets RunDoor fall back on the number
  // from the environment.
  EXPECT_FALSE(defaults.command->door.node);

  // In order: no program, nothing after --, a node below the range, a node that is no number, a
  // door option without door, an option without its value, and a stray word.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"door"},
                                             {"door", "--"},
                                             {"door", "--node", "0", "--", "p"},
                                             {"door", "--node", "abc", "--", "p"},
                                             {"--node", "1"},
                                             {"--config"},
                                             {"extra"}}) {
    auto result = ParseCommandLine(bad);
    EXPECT_FALSE(result.command) << bad.size();
    EXPECT_FALSE(result.error.empty());
  }
}

TEST(GateCommandLine, WordsKeepDosPathsAndQuotes) {
  // Backslashes are plain characters, a quote of one kind is plain inside the other, and quoted
  // text touching a word joins it: x"y z" gives xy z.
  EXPECT_EQ(SplitWords("a  'b c' \"d'e\" C:\\X\\Y.BAT x\"y z\""),
            (std::vector<std::string>{"a", "b c", "d'e", "C:\\X\\Y.BAT", "xy z"}));
  // Empty quotes still make a word, so an empty argument can be passed.
  EXPECT_EQ(SplitWords("'' x"), (std::vector<std::string>{"", "x"}));
  EXPECT_FALSE(SplitWords("'open"));
  // An unknown placeholder is left as written, not turned into an error or an empty string.
  EXPECT_EQ(FillPlaceholders("{node}/{com1}/{other}", 7, "/r/n7.com1"), "7//r/n7.com1/{other}");
}

}  // namespace
}  // namespace talmo::gate
