// Eight visiting SysOps saving their boards at the same moment on one present-day BBS, whose
// BBSLIST.DAT every door rewrites whole: each board must be in the list once, whole and
// numbered, and no door may leave a file of its own behind in the BBS's data directory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "tests/harness/bbs.h"
#include "tests/harness/harness.h"
#include "tests/nodes_in_step.h"

namespace talmo::harness {
namespace {

namespace fs = std::filesystem;

constexpr int kDoors = 8;
constexpr size_t kUser = 562;
constexpr size_t kLevel = 134;
constexpr size_t kBoard = 595;

uint32_t LongAt(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 4; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
  return value;
}

std::string CountedAt(const std::string& bytes, size_t offset) {
  return bytes.substr(offset + 1, static_cast<uint8_t>(bytes[offset]));
}

// Written from the present-day layouts: data and logs under C:\RG\, MultiNode on.
std::string RenegadeDat() {
  std::string bytes(11392, '\0');
  PutCounted(bytes, 275, "C:\\RG\\DATA\\");
  PutCounted(bytes, 357, "C:\\RG\\LOGS\\");
  PutCounted(bytes, 808, "The Node Test BBS");
  bytes[1798] = 1;
  return bytes;
}

std::string Level(char key, uint8_t sl, const std::string& description) {
  std::string bytes(kLevel, '\0');
  bytes[0] = key;
  bytes[1] = ' ';
  PutCounted(bytes, 2, description);
  bytes[112] = bytes[113] = static_cast<char>(sl);
  bytes[114] = 2;
  return bytes;
}

std::string User(const std::string& name, const std::string& phone) {
  std::string bytes(kUser, '\0');
  PutCounted(bytes, 0, name);
  PutCounted(bytes, 74, "12 Main Street");
  PutCounted(bytes, 157, "12345-6789");
  PutCounted(bytes, 168, phone);
  bytes[406] = bytes[407] = 25;
  PutLong(bytes, 418, 321926401);  // 15 March 1980
  bytes[452] = 20;
  return bytes;
}

std::string Board(uint32_t number, const std::string& name, const std::string& sysop) {
  std::string bytes(kBoard, '\0');
  PutLong(bytes, 0, number);
  PutLong(bytes, 4, 1);
  PutCounted(bytes, 8, name);
  PutCounted(bytes, 39, sysop);
  PutCounted(bytes, 192, "555-0100");
  PutCounted(bytes, 213, "RENEGADE");
  return bytes;
}

std::string SysopName(int n) { return std::string("SYSOP ") + static_cast<char>('A' + n); }

// The BBS's files under one directory that every door reaches as drive C:; each door keeps its
// own directory for TALMO.CFG and BBSBASE.DAT.
struct PresentDayNodes {
  explicit PresentDayNodes(const std::string& list) {
    char pattern[] = "/tmp/talmo-current-nodes-XXXXXX";
    root = mkdtemp(pattern);
    fs::create_directories(root / "RG" / "DATA");
    fs::create_directories(root / "RG" / "LOGS");
    std::string users = User("USERNAME", "000-000-0000");
    for (int n = 0; n < kDoors; ++n) users += User(SysopName(n), "212-634-571" + std::to_string(n));
    Write("RG/RENEGADE.DAT", RenegadeDat());
    Write("RG/DATA/USERS.DAT", users);
    Write("RG/DATA/VALIDATE.DAT", Level('B', 50, "Validated User") + Level('C', 80, "SysOp"));
    Write("RG/LOGS/SYSOP.LOG", "");
    if (!list.empty()) Write("RG/DATA/BBSLIST.DAT", list);
    for (int n = 0; n < kDoors; ++n) {
      std::string name = "/NSYSOP_" + std::string(1, static_cast<char>('A' + n));
      group.Add(DoorOptions{.args = {"/C1", name},
                            .link = Link::kSocketPair,
                            .utf8Locale = false,
                            .environment = {{"TALMO_DRIVE_C", root.string()}}});
      group.doors.back()->WriteFile("TALMO.CFG", "C:\\RG\\\r\nB\r\nC\r\nY\r\n");
    }
  }
  ~PresentDayNodes() { fs::remove_all(root); }
  void Write(const std::string& relative, const std::string& contents) {
    std::ofstream(root / relative, std::ios::binary) << contents;
  }
  std::string Read(const std::string& relative) const { return ReadHostFile(root / relative); }

  fs::path root;
  NodesInStep group;
};

TEST(CurrentLoadTest, EightVisitingSysopsJoinThePresentDayBbsListTogether) {
  const std::string earlier =
      Board(1, "Alpha Board", "FIRST SYSOP") + Board(2, "Zulu Board", "LAST SYSOP");
  for (bool listExists : {true, false}) {
    SCOPED_TRACE(listExists ? "list there before" : "no list yet");
    PresentDayNodes nodes(listExists ? earlier : "");
    for (auto& door : nodes.group.doors) ASSERT_TRUE(door->Start()) << door->Error();
    for (const auto& [shown, key] : VisitingSysopSavesBoard()) {
      ASSERT_TRUE(nodes.group.Step(shown, key));
    }
    for (auto& door : nodes.group.doors) EXPECT_EQ(door->WaitExit(), 0) << door->Dump();

    // Every board once, sorted by name and numbered 1 to N; the earlier ones as they were but
    // for their numbers.
    const std::string list = nodes.Read("RG/DATA/BBSLIST.DAT");
    const size_t records = kDoors + (listExists ? 2 : 0);
    ASSERT_EQ(list.size(), records * kBoard) << nodes.Read("RG/LOGS/SYSOP.LOG");
    std::map<std::string, std::string> boards;
    for (size_t r = 0; r < records; ++r) {
      const std::string record = list.substr(r * kBoard, kBoard);
      EXPECT_EQ(LongAt(record, 0), r + 1) << "record " << r;
      const std::string name = CountedAt(record, 8);
      EXPECT_TRUE(boards.emplace(name, record).second) << name << " twice";
      if (r > 0) {
        EXPECT_LT(CountedAt(list, (r - 1) * kBoard + 8), name);
      }
    }
    for (int n = 0; n < kDoors; ++n) {
      const std::string& record = boards["Board " + std::to_string(n)];
      ASSERT_EQ(record.size(), kBoard) << "Board " << n << " is missing";
      EXPECT_EQ(LongAt(record, 4), static_cast<uint32_t>(n + 1)) << n;
      EXPECT_EQ(CountedAt(record, 39), SysopName(n));
      EXPECT_EQ(CountedAt(record, 192), "21255500" + std::to_string(10 + n));
    }
    if (listExists) {
      EXPECT_EQ(boards["Alpha Board"].substr(4), earlier.substr(4, kBoard - 4));
      EXPECT_EQ(boards["Zulu Board"].substr(4), earlier.substr(kBoard + 4));
    }

    // Nothing but the BBS's own files in its data directory.
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(nodes.root / "RG" / "DATA"))
      files.insert(entry.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"BBSLIST.DAT", "USERS.DAT", "VALIDATE.DAT"}));
  }
}

}  // namespace
}  // namespace talmo::harness
