// The files a present-day install reads after the verdict, cut at every length from nothing to
// whole: MULTNODE.DAT for the re-read request and BBSLIST.DAT for a visiting SysOp's entry. No
// cut may crash the door, grow a file it only marks, or lose the records that are whole.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "doorkit/testing/fixtures.h"
#include "validator/current_host.h"
#include "validator/current_records.h"
#include "validator/hostbytes.h"
#include "validator/hostfiles.h"
#include "validator/test_bbs.h"

namespace talmo {
namespace {

namespace fs = std::filesystem;
using testbbs::Bytes;

Bytes Cut(const Bytes& bytes, size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length));
}

// The real files of a Renegade 1.25 install under C:\RENEGADE\, read as the door reads them at
// start-up, with SYSOP.LOG open for the lines these steps log. User 1 "RENEGADE SYSOP" is the
// caller, online on node 2.
struct CurrentInstall {
  CurrentInstall() {
    const fs::path fixtures = fs::path(TALMO_SHARED_FIXTURES) / "renegade-1.25";
    present = fs::exists(fixtures / "RENEGADE.DAT");
    if (!present) return;
    for (const char* name : {"RENEGADE.DAT", "DATA/USERS.DAT", "DATA/VALIDATE.DAT",
                             "DATA/MULTNODE.DAT", "DATA/BBSLIST.DAT"}) {
      originals[name] = testbbs::ReadFile(fixtures / name);
      testbbs::WriteFile(Path(name), originals[name]);
    }
    Bytes& nodes = originals["DATA/MULTNODE.DAT"];
    testbbs::Poke(nodes, kCurrentNodeSize + kNodeUserNumber, {1, 0});
    testbbs::PokeCounted(nodes, kCurrentNodeSize + kNodeUserName, "RENEGADE SYSOP");
    testbbs::WriteFile(Path("LOGS/SYSOP.LOG"), std::string());
    bbs.state.config.renegadeDir = "C:\\RENEGADE\\";
    loaded = bbs.Run([&] {
      LoadHostConfigOrEnd(bbs.fake.door, bbs.state);
      OpenHostFilesOrEnd(bbs.fake.door, bbs.state);
    }) == -1;
  }
  ~CurrentInstall() {
    if (loaded) CloseHostFiles(bbs.state);
  }
  fs::path Path(const std::string& name) const { return bbs.root / "RENEGADE" / name; }
  // What the step logged; the log is emptied for the next one (the door appends at its end).
  std::string NewLog() {
    std::string log = testbbs::ReadText(Path("LOGS/SYSOP.LOG"));
    fs::resize_file(Path("LOGS/SYSOP.LOG"), 0);
    return log;
  }

  testbbs::Bbs bbs;
  bool present = false;
  bool loaded = false;
  std::map<std::string, Bytes> originals;
};

// Only a whole node record holds a caller: a cut one is no node and is left as it is.
TEST(CurrentHostCutTest, NodeFileAskedToReReadOnlyWhenTheCallersNodeIsWhole) {
  CurrentInstall install;
  if (!install.present) GTEST_SKIP() << TALMO_NO_FIXTURES_REASON;
  ASSERT_TRUE(install.loaded) << install.bbs.Screen();
  const Bytes& whole = install.originals["DATA/MULTNODE.DAT"];
  for (size_t length = 0; length <= whole.size(); ++length) {
    const Bytes cut = Cut(whole, length);
    testbbs::WriteFile(install.Path("DATA/MULTNODE.DAT"), cut);
    ASSERT_EQ(install.bbs.Run([&] {
      MakeVerdictStick(install.bbs.fake.door, install.bbs.state, 1, "RENEGADE SYSOP");
    }),
              -1)
        << length;
    Bytes expected = cut;
    const std::string log = install.NewLog();
    if (length == 2 * kCurrentNodeSize) {
      expected[kCurrentNodeSize + kNodeStatus] |= 0x04;
      EXPECT_NE(log.find("Node 2 asked to re-read"), std::string::npos) << log;
    } else {
      ASSERT_NE(log.find("No node of MULTNODE.DAT holds this caller"), std::string::npos)
          << length << log;
    }
    ASSERT_EQ(testbbs::ReadFile(install.Path("DATA/MULTNODE.DAT")), expected) << length;
  }
}

// The new entry joins the whole records, sorted in among them; a cut record at the end stays
// behind them as it was.
TEST(CurrentHostCutTest, BbsListKeepsItsWholeRecordsAndTheCutTail) {
  CurrentInstall install;
  if (!install.present) GTEST_SKIP() << TALMO_NO_FIXTURES_REASON;
  ASSERT_TRUE(install.loaded) << install.bbs.Screen();
  const Bytes& whole = install.originals["DATA/BBSLIST.DAT"];
  const BbsListEntry entry{"My Board", "2125550000", "RENEGADE", "28800", "No Comment."};
  auto nameAt = [](const Bytes& list, size_t record) {
    return hostbytes::ReadCounted(list, {record * kCurrentBbsListSize + 8, 30});
  };
  for (size_t length = 0; length <= whole.size(); ++length) {
    const Bytes cut = Cut(whole, length);
    testbbs::WriteFile(install.Path("DATA/BBSLIST.DAT"), cut);
    ASSERT_EQ(install.bbs.Run([&] {
      AddToCurrentBbsList(install.bbs.fake.door, install.bbs.state, entry, 1, "RENEGADE SYSOP");
    }),
              -1)
        << length;
    EXPECT_NE(install.NewLog().find("Added ^4My Board^3 to the BBS list"), std::string::npos);

    const Bytes list = testbbs::ReadFile(install.Path("DATA/BBSLIST.DAT"));
    ASSERT_EQ(list.size(), length + kCurrentBbsListSize) << length;
    const size_t records = length / kCurrentBbsListSize + 1;
    std::multiset<std::string> names, expected = {"My Board"};
    for (size_t n = 0; n < records; ++n) names.insert(nameAt(list, n));
    for (size_t n = 0; n + 1 < records; ++n) expected.insert(nameAt(cut, n));
    ASSERT_EQ(names, expected) << length;
    for (size_t n = 1; n < records; ++n) ASSERT_LE(nameAt(list, n - 1), nameAt(list, n)) << length;
    const size_t tail = records * kCurrentBbsListSize;
    ASSERT_EQ(Bytes(list.begin() + static_cast<ptrdiff_t>(tail), list.end()),
              Bytes(cut.begin() + static_cast<ptrdiff_t>(tail - kCurrentBbsListSize), cut.end()))
        << length;
  }
}

}  // namespace
}  // namespace talmo
