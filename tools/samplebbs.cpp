#include "tools/samplebbs.h"

#include <string_view>

#include "tools/show_text.h"
#include "validator/hostformat.h"

namespace talmo {
namespace {

// Levels of the sample RENEGADE.DAT, by letter.
ValidationLevel Level(std::string description, uint8_t primary, uint8_t secondary,
                      std::string levelText) {
  ValidationLevel level;
  level.description = std::move(description);
  level.primaryLevel = primary;
  level.secondaryLevel = secondary;
  level.levelText = std::move(levelText);
  return level;
}

HostConfig SampleConfig() {
  HostConfig host;
  host.dataDir = "C:\\RG\\DATA\\";
  host.logDir = "C:\\RG\\LOGS\\";
  // The level word of each security level the sample uses.
  host.LevelWordTable[20] = 30;
  host.LevelWordTable[50] = 60;
  host.LevelWordTable[80] = 90;
  host.LevelWordTable[255] = 1440;
  host.levels[0] = Level("New User", 20, 20, "NEW");
  ValidationLevel& regular = host.levels[1] = Level("Regular User", 50, 40, "REGULAR");
  regular.letterFlags = {0x02, 0, 0, 0};  // letter A
  regular.expiryDays = 90;
  ValidationLevel& visiting = host.levels[2] = Level("Visiting SysOp", 80, 70, "VISITOR");
  visiting.letterFlags = {0x06, 0, 0, 0};  // letters A and B, added to what the caller has
  visiting.addOnly = true;
  host.levels[25] = Level("SysOp", 255, 255, "SYSOP");
  host.levels[25].letterFlags = {0xFE, 0xFF, 0xFF, 0x07};  // every letter
  return host;
}

struct Person {
  const char* name;
  const char* password;
  const char* phone;
  const char* birthDate;
  const char* street;
  const char* zipCode;
  const char* note;
  char level;
};

// Members first, then the applicants at the level that new callers get.
constexpr Person kPeople[] = {
    {"Sam Sysop", "LETMEIN99", "617-482-1093", "11/02/71", "1 Harbor Lane", "02110-1234",
     "The SysOp", 'Z'},
    {kSampleSharedPhoneMember, "BLUEJAY", "303-421-9876", "06/21/88", "742 Cedar Avenue",
     "80203-4410", "Regular since 1995", 'B'},
    {"Bob Fischer", "KNIGHT", "415-296-3344", "01/30/76", "9 Telegraph Hill", "94133-2002",
     "Runs the Fog City BBS", 'C'},
    {kSampleApplicant, "CAROL85", "512-474-8120", "07/04/85", "48 Lakeview Drive", "78701-2210", "",
     'A'},
    {kSampleDuplicateApplicant, "DAVE", "303-421-9876", "09/12/90", "15 Elm Court", "80204-1178",
     "", 'A'},
};
static_assert(std::string_view(kPeople[kSampleApplicantRecord].name) == kSampleApplicant);

// A record as the BBS leaves it after a level was given: levels, letters, flags and words.
UserRecord Record(const HostConfig& host, const Person& person) {
  UserRecord record;
  record.name = person.name;
  record.password = person.password;
  record.phone = person.phone;
  record.birthDate = person.birthDate;
  record.street = person.street;
  record.zipCode = person.zipCode;
  record.note = person.note;
  const ValidationLevel& level = LevelOf(host, person.level);
  record.primaryLevel = level.primaryLevel;
  record.secondaryLevel = level.secondaryLevel;
  record.letterFlags = level.letterFlags;
  record.userFlags = level.flagsToSet;
  record.levelWord = host.LevelWordTable[level.primaryLevel];
  record.levelLong = level.levelLong;
  record.levelText = level.levelText;
  record.levelByte = level.levelByte;
  return record;
}

std::vector<uint8_t> Text(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

std::vector<SampleFile> SampleBbsFiles() {
  const HostConfig host = SampleConfig();
  std::vector<uint8_t> users;
  for (const Person& person : kPeople) {
    std::vector<uint8_t> record = ClassicHostFormat().EncodeUser(Record(host, person));
    users.insert(users.end(), record.begin(), record.end());
  }
  return {
      // RENEGADE.DAT in C:\RG\, applicants passing to B, visiting SysOps to C, and the question.
      {"TALMO.CFG", Text("C:\\RG\\\r\nB\r\nC\r\nY\r\n")},
      {"RG/RENEGADE.DAT", EncodeClassicConfig(host)},
      {"RG/DATA/USERS.DAT", users},
      {"RG/LOGS/SYSOP.LOG", Text("Sample BBS log\r\n Carol Nguyen applied for an account\r\n"
                                 " Dave Mercer applied for an account\r\n")},
  };
}

SampleBbsCommand ParseSampleBbsArgs(const std::vector<std::string>& args) {
  static const std::string usage =
      "Usage: talmo-samplebbs DIR\n"
      "Writes a sample classic BBS under DIR.\n"
      "  -h, --help   this text\n"
      "  --version    the program's version\n";
  SampleBbsCommand command;
  std::vector<std::string> dirs;
  for (const std::string& arg : args) {
    if (arg == "-h" || arg == "--help") {
      command.out = usage;
      return command;
    }
    if (arg == "--version") {
      command.out = "talmo-samplebbs " TALMO_VERSION " - sample BBS writer for talmo\n";
      return command;
    }
    // A mistyped option would otherwise become a directory of that name.
    if (!arg.empty() && arg[0] == '-') {
      command.exitCode = 2;
      command.err = "talmo-samplebbs: unknown option '" + ShownText(arg) + "'\n" + usage;
      return command;
    }
    dirs.push_back(arg);
  }
  if (dirs.size() != 1) {
    command.exitCode = 2;
    command.err =
        (dirs.empty() ? "" : "talmo-samplebbs: one DIR, and only one, is wanted\n") + usage;
    return command;
  }
  command.write = true;
  command.dir = dirs[0];
  return command;
}

}  // namespace talmo
