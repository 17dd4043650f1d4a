#include "tools/samplebbs.h"

#include <gtest/gtest.h>

#include <map>

#include "validator/classic_fixture.h"

namespace talmo {
namespace {

using testbbs::Bytes;
using testbbs::Poke;
using testbbs::PokeCounted;

std::map<std::string, Bytes> FilesByPath() {
  std::map<std::string, Bytes> files;
  for (SampleFile& file : SampleBbsFiles()) files[file.path] = std::move(file.bytes);
  return files;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// RENEGADE.DAT poked byte by byte from the classic layout, independently of the door's tables.
Bytes HandBuiltRenegadeDat() {
  Bytes block(9471, 0);
  PokeCounted(block, 0, "C:\\RG\\DATA\\");
  PokeCounted(block, 123, "C:\\RG\\LOGS\\");
  Poke(block, 2307 + 2 * 20, {30, 0});
  Poke(block, 2307 + 2 * 50, {60, 0});
  Poke(block, 2307 + 2 * 80, {90, 0});
  Poke(block, 2307 + 2 * 255, {0xA0, 0x05});
  const size_t a = 7031, b = a + 55, c = a + 2 * 55, z = a + 25 * 55;
  PokeCounted(block, a, "New User");
  Poke(block, a + 26, {20, 20});
  PokeCounted(block, a + 46, "NEW");
  PokeCounted(block, b, "Regular User");
  Poke(block, b + 26, {50, 40, 0x02, 0, 0, 0});
  Poke(block, b + 41, {90, 0});
  PokeCounted(block, b + 46, "REGULAR");
  PokeCounted(block, c, "Visiting SysOp");
  Poke(block, c + 26, {80, 70, 0x06, 0, 0, 0});
  Poke(block, c + 44, {1});
  PokeCounted(block, c + 46, "VISITOR");
  PokeCounted(block, z, "SysOp");
  Poke(block, z + 26, {255, 255, 0xFE, 0xFF, 0xFF, 0x07});
  PokeCounted(block, z + 46, "SYSOP");
  return block;
}

struct HandRecord {
  const char* name;
  const char* password;
  const char* phone;
  const char* birthDate;
  const char* street;
  const char* zipCode;
  const char* note;
  const char* levelText;
  uint8_t primary;
  uint8_t secondary;
  std::initializer_list<uint8_t> letters;
  uint8_t levelWord;
};

Bytes Encode(const HandRecord& r) {
  Bytes bytes(1567, 0);
  PokeCounted(bytes, 0, r.name);
  PokeCounted(bytes, 74, r.password);
  PokeCounted(bytes, 95, r.phone);
  PokeCounted(bytes, 108, r.birthDate);
  PokeCounted(bytes, 135, r.street);
  PokeCounted(bytes, 197, r.zipCode);
  PokeCounted(bytes, 316, r.note);
  PokeCounted(bytes, 352, r.levelText);
  Poke(bytes, 375, r.letters);
  Poke(bytes, 417, {r.levelWord});
  Poke(bytes, 451, {r.primary, r.secondary});
  return bytes;
}

TEST(SampleBbsTest, RenegadeDatMatchesTheHandBuiltLayout) {
  std::map<std::string, Bytes> files = FilesByPath();
  ASSERT_TRUE(files.count("RG/RENEGADE.DAT"));
  EXPECT_EQ(files["RG/RENEGADE.DAT"], HandBuiltRenegadeDat());
}

TEST(SampleBbsTest, UsersDatMatchesTheHandBuiltRecords) {
  // Sam's level word is 1440 (A0h 05h): its high byte is poked after the table.
  // clang-format off
  const HandRecord people[] = {
      {"Sam Sysop", "LETMEIN99", "617-482-1093", "11/02/71", "1 Harbor Lane", "02110-1234",
       "The SysOp", "SYSOP", 255, 255, {0xFE, 0xFF, 0xFF, 0x07}, 0xA0},
      {"Ann Walker", "BLUEJAY", "303-421-9876", "06/21/88", "742 Cedar Avenue", "80203-4410",
       "Regular since 1995", "REGULAR", 50, 40, {0x02, 0, 0, 0}, 60},
      {"Bob Fischer", "KNIGHT", "415-296-3344", "01/30/76", "9 Telegraph Hill", "94133-2002",
       "Runs the Fog City BBS", "VISITOR", 80, 70, {0x06, 0, 0, 0}, 90},
      {"Carol Nguyen", "CAROL85", "512-474-8120", "07/04/85", "48 Lakeview Drive", "78701-2210",
       "", "NEW", 20, 20, {0, 0, 0, 0}, 30},
      {"Dave Mercer", "DAVE", "303-421-9876", "09/12/90", "15 Elm Court", "80204-1178",
       "", "NEW", 20, 20, {0, 0, 0, 0}, 30},
  };
  // clang-format on
  Bytes expected;
  for (const HandRecord& person : people) {
    Bytes record = Encode(person);
    expected.insert(expected.end(), record.begin(), record.end());
  }
  expected[417 + 1] = 0x05;
  std::map<std::string, Bytes> files = FilesByPath();
  const Bytes& users = files["RG/DATA/USERS.DAT"];
  ASSERT_EQ(users.size(), expected.size());
  for (size_t n = 0; n < std::size(people); ++n) {
    const auto from = static_cast<ptrdiff_t>(1567 * n), to = from + 1567;
    EXPECT_EQ(Bytes(users.begin() + from, users.begin() + to),
              Bytes(expected.begin() + from, expected.begin() + to))
        << people[n].name;
  }
  EXPECT_EQ(std::string(people[kSampleApplicantRecord].name), kSampleApplicant);
}

TEST(SampleBbsTest, ConfigurationAndLogAreDosText) {
  std::map<std::string, Bytes> files = FilesByPath();
  EXPECT_EQ(Text(files["TALMO.CFG"]), "C:\\RG\\\r\nB\r\nC\r\nY\r\n");
  const std::string log = Text(files["RG/LOGS/SYSOP.LOG"]);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  EXPECT_EQ(log.find('\n'), log.find("\r\n") + 1);
  EXPECT_EQ(files.size(), 4u);
}

TEST(SampleBbsTest, CommandLine) {
  const std::string usage = ParseSampleBbsArgs({"--help"}).out;
  ASSERT_TRUE(usage.rfind("Usage: talmo-samplebbs DIR\n", 0) == 0) << usage;
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    std::string err;  // ahead of the usage on stderr; none when out is given
    bool write;
  };
  const Case cases[] = {
      {{"/tmp/bbs"}, 0, "", "", true},
      {{"-h"}, 0, usage, "", false},
      {{"/tmp/bbs", "--help"}, 0, usage, "", false},
      {{"--version"},
       0,
       "talmo-samplebbs " TALMO_VERSION " - sample BBS writer for talmo\n",
       "",
       false},
      {{"-x"}, 2, "", "talmo-samplebbs: unknown option '-x'\n", false},
      {{"/tmp/bbs", "--dir=/tmp"}, 2, "", "talmo-samplebbs: unknown option '--dir=/tmp'\n", false},
      {{"-"}, 2, "", "talmo-samplebbs: unknown option '-'\n", false},
      {{}, 2, "", "", false},
      {{"/tmp/a", "/tmp/b"}, 2, "", "talmo-samplebbs: one DIR, and only one, is wanted\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    const SampleBbsCommand command = ParseSampleBbsArgs(c.args);
    EXPECT_EQ(command.exitCode, c.exitCode);
    EXPECT_EQ(command.write, c.write);
    EXPECT_EQ(command.out, c.out);
    EXPECT_EQ(command.err, c.exitCode == 2 ? c.err + usage : "");
    EXPECT_EQ(command.dir, c.write ? c.args[0] : "");
  }
}

}  // namespace
}  // namespace talmo
