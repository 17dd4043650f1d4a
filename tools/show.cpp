#include "tools/show.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <sstream>

#include "doorkit/session/le_bytes.h"
#include "platform/dospath.h"
#include "platform/result.h"
#include "tools/show_audit.h"
#include "tools/show_text.h"
#include "validator/bbslist_layout.h"
#include "validator/config.h"
#include "validator/current_records.h"
#include "validator/host_problem.h"
#include "validator/hostbytes.h"
#include "validator/hostformat.h"

namespace talmo {
namespace {

constexpr size_t kClassicUserSize = 1567;
constexpr size_t kClassicConfigSize = 9471;

enum class Layout { kClassic, kCurrent };

// A set of letters, four bytes: the character of code c is bit (c mod 8) of byte (c div 8 - 8), so
// "A" is bit 1 of byte 0. The six bits that are no letters are shown by their characters too.
std::string LetterSet(std::span<const uint8_t> bytes) {
  std::string text;
  for (size_t bit = 0; bit < bytes.size() * 8; ++bit) {
    if ((bytes[bit / 8] >> (bit % 8) & 1) == 0) continue;
    if (!text.empty()) text += ' ';
    text += static_cast<char>('@' + bit);
  }
  return text.empty() ? "none" : text;
}

// The numbers of a set of flags 0 to 23, three bytes: flag k is bit (k mod 8) of byte (k div 8).
// With names, each run of flags under its name instead ("restrictions 0 2, preferences 12").
std::string FlagSet(std::span<const uint8_t> bytes,
                    std::span<const std::pair<size_t, const char*>> names = {}) {
  std::string text;
  const char* group = nullptr;
  for (size_t flag = 0; flag < bytes.size() * 8; ++flag) {
    if ((bytes[flag / 8] >> (flag % 8) & 1) == 0) continue;
    const char* name = nullptr;
    for (const auto& [first, label] : names)
      if (flag >= first) name = label;
    if (name != group) {
      if (!text.empty()) text += ", ";
      text += name;
      text += ' ';
      group = name;
    } else if (!text.empty()) {
      text += ' ';
    }
    text += std::to_string(flag);
  }
  return text.empty() ? "none" : text;
}

// The groups a present-day BBS gives its AC flags.
constexpr std::pair<size_t, const char*> kAcGroups[] = {
    {0, "restrictions"}, {10, "preferences"}, {20, "exemptions"}};

// A date of seconds since 1970 (the calendar of both layouts in their years of use).
std::string DateText(int64_t seconds) {
  if (seconds == 0) return "none";
  int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
  // Days to a civil date (proleptic Gregorian).
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t dayOfEra = days - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t mp = (5 * dayOfYear + 2) / 153;
  int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  std::ostringstream text;
  text << year << '-' << (month < 10 ? "0" : "") << month << '-' << (day < 10 ? "0" : "") << day;
  return text.str();
}

const char* LayoutName(Layout layout) {
  return layout == Layout::kClassic ? "classic" : "present-day";
}

size_t RecordSize(Layout layout) {
  return layout == Layout::kClassic ? kClassicUserSize : kCurrentUserSize;
}

// The layout of a USERS.DAT of the given size; a forced layout that the size does not fit is
// read as asked, with a warning, since its records then start at the wrong places.
Result GuessUserLayout(int64_t fileSize, const std::string& forced, const std::string& path,
                       std::string* warnings, Layout* found) {
  const auto size = static_cast<size_t>(fileSize);
  bool classic = size > 0 && size % kClassicUserSize == 0;
  bool current = size > 0 && size % kCurrentUserSize == 0;
  if (forced == "classic" || forced == "current") {
    const Layout layout = forced == "classic" ? Layout::kClassic : Layout::kCurrent;
    const Layout other = forced == "classic" ? Layout::kCurrent : Layout::kClassic;
    if (size % RecordSize(layout) != 0) {
      *warnings += "talmo-show: warning: " + ShownText(path) + ": " + std::to_string(size) +
                   " bytes is not a whole number of " + LayoutName(layout) + " records (" +
                   std::to_string(RecordSize(layout)) + " bytes each)";
      if (size % RecordSize(other) == 0)
        *warnings += "; it fits the " + std::string(LayoutName(other)) + " layout";
      *warnings += "\n";
    }
    *found = layout;
    return Result::Ok();
  }
  if (!forced.empty())
    return Result::Failure("unknown format '" + ShownText(forced) + "' (classic or current)");
  if (classic != current) {
    *found = classic ? Layout::kClassic : Layout::kCurrent;
    return Result::Ok();
  }
  if (classic && current) {
    return Result::Failure(path + ": fits both layouts; say --format classic or --format current");
  }
  if (size < kCurrentUserSize) {
    return Result::Failure(path + ": " + std::to_string(size) +
                           " bytes is shorter than one user record");
  }
  return Result::Failure(
      path + ": " + std::to_string(size) +
      " bytes is not a whole number of user records (1567 classic, 562 present-day)");
}

struct UserLine {
  std::string name, phone, levels, note, expiry;
};

UserLine ClassicUserLine(std::span<const uint8_t> bytes) {
  UserRecord r = ClassicHostFormat().DecodeUser(bytes);
  return {r.name, r.phone, std::to_string(r.primaryLevel) + "/" + std::to_string(r.secondaryLevel),
          r.note, DateText(r.expiryTime)};
}

UserLine CurrentUserLine(std::span<const uint8_t> bytes) {
  using namespace current_user;
  CurrentApplication a = DecodeCurrentApplication(bytes);
  std::string name = a.name;
  if (a.deleted) name += " (deleted)";
  return {name, a.phone, std::to_string(bytes[kSL]) + "/" + std::to_string(bytes[kDSL]),
          hostbytes::ReadCounted(bytes, {kNote, kNoteCap}),
          DateText(le::ReadI32(bytes, kExpiration))};
}

std::string ListUsers(const std::vector<uint8_t>& file, Layout layout, bool utf8) {
  const size_t size = RecordSize(layout);
  std::string out = std::string("Layout: ") + LayoutName(layout) + ", " +
                    std::to_string(file.size() / size) + " records\n";
  TextTable table({"No.", "Name", "Phone", "Levels", "Expires", "Note"}, {0}, utf8);
  for (size_t n = 0; n < file.size() / size; ++n) {
    std::span<const uint8_t> record(file.data() + n * size, size);
    UserLine line = layout == Layout::kClassic ? ClassicUserLine(record) : CurrentUserLine(record);
    if (layout == Layout::kCurrent && n == 0) line.name += " (new-user template)";
    table.Add({std::to_string(n), line.name, line.phone, line.levels, line.expiry, line.note});
  }
  return out + table.Text();
}

Result ShowUser(const std::vector<uint8_t>& file, Layout layout, size_t n, bool utf8,
                std::string* shown) {
  const size_t size = RecordSize(layout);
  if (n >= file.size() / size) {
    return Result::Failure("record " + std::to_string(n) + " does not exist (the file holds " +
                           std::to_string(file.size() / size) + ")");
  }
  std::span<const uint8_t> bytes(file.data() + n * size, size);
  std::ostringstream out;
  out << "Record " << n << "\n";
  auto text = [utf8](const std::string& value) { return ShownText(value, utf8); };
  if (layout == Layout::kClassic) {
    UserRecord r = ClassicHostFormat().DecodeUser(bytes);
    out << "Name:            " << text(r.name) << "\n"
        << "Password:        " << (r.password.empty() ? "(none)" : "(set)") << "\n"
        << "Phone:           " << text(r.phone) << "\n"
        << "Birth date:      " << text(r.birthDate) << "\n"
        << "Street:          " << text(r.street) << "\n"
        << "Zip code:        " << text(r.zipCode) << "\n"
        << "Note:            " << text(r.note) << "\n"
        << "Levels:          " << int{r.primaryLevel} << "/" << int{r.secondaryLevel} << "\n"
        << "Level text:      " << text(r.levelText) << "\n"
        << "Level word:      " << r.levelWord << "\n"
        << "Level long:      " << r.levelLong << "\n"
        << "Level byte:      " << int{r.levelByte} << "\n"
        << "Flags:           " << FlagSet(r.userFlags) << "\n"
        << "Letters:         " << LetterSet(r.letterFlags) << "\n"
        << "Expires:         " << DateText(r.expiryTime) << "\n";
  } else {
    using namespace current_user;
    CurrentApplication a = DecodeCurrentApplication(bytes);
    auto key = [](uint8_t c) {
      return c == ' ' || c == 0 ? std::string("(none)")
                                : ShownText(std::string(1, static_cast<char>(c)));
    };
    out << "Name:            " << text(a.name) << (a.deleted ? " (deleted)" : "") << "\n"
        << "Real name:       " << text(hostbytes::ReadCounted(bytes, {kRealName, kRealNameCap}))
        << "\n"
        << "Password:        " << (le::ReadI32(bytes, kPassword) == 0 ? "(none)" : "(set)") << "\n"
        << "Phone:           " << text(a.phone) << "\n"
        << "Birth date:      " << (a.birthDate.empty() ? "(not given)" : text(a.birthDate)) << "\n"
        << "Street:          " << text(a.street) << "\n"
        << "Zip code:        " << text(a.zipCode) << "\n"
        << "Note:            " << text(hostbytes::ReadCounted(bytes, {kNote, kNoteCap})) << "\n"
        << "SL/DSL:          " << int{bytes[kSL]} << "/" << int{bytes[kDSL]} << "\n"
        << "Subscription:    " << key(bytes[kSubscription]) << "\n"
        << "Expires to:      " << key(bytes[kExpireTo]) << "\n"
        << "Start menu:      " << int{bytes[kMenu]} << "\n"
        << "Minutes today:   " << static_cast<int16_t>(le::ReadU16(bytes, kTimeLeftToday)) << "\n"
        << "AR flags:        " << LetterSet(bytes.subspan(kAR, 4)) << "\n"
        << "AC flags:        " << FlagSet(bytes.subspan(kAC, 3), kAcGroups) << "\n"
        << "Expires:         " << DateText(le::ReadI32(bytes, kExpiration)) << "\n";
  }
  *shown = out.str();
  return Result::Ok();
}

Result ShowConfig(const std::vector<uint8_t>& file, const std::string& path, bool utf8,
                  std::string* shown) {
  std::ostringstream out;
  if (file.size() >= kCurrentConfigSize) {
    CurrentConfig c = DecodeCurrentConfig(file);
    out << "Layout:          present-day (" << file.size() << " bytes)\n"
        << "Version text:    " << ShownText(c.version, utf8) << "\n"
        << "BBS name:        " << ShownText(c.bbsName, utf8) << "\n"
        << "SysOp:           " << ShownText(c.sysopName, utf8) << "\n"
        << "Data path:       " << ShownText(c.dataPath, utf8) << "\n"
        << "Logs path:       " << ShownText(c.logsPath, utf8) << "\n"
        << "MultiNode:       " << (c.multiNode ? "on" : "off") << "\n"
        << "Validation levels are in VALIDATE.DAT in the data path.\n";
    *shown = out.str();
    return Result::Ok();
  }
  if (file.size() < kClassicConfigSize) {
    return Result::Failure(
        path + ": " + std::to_string(file.size()) +
        " bytes is too short for a RENEGADE.DAT (9471 classic, 11392 present-day)");
  }
  HostConfig host;
  ClassicHostFormat().DecodeConfig(std::span<const uint8_t>(file.data(), kClassicConfigSize), host);
  out << "Layout:          classic (" << file.size() << " bytes)\n"
      << "Data directory:  " << ShownText(host.dataDir, utf8) << "\n"
      << "Log directory:   " << ShownText(host.logDir, utf8) << "\n";
  *shown = out.str();
  return Result::Ok();
}

Result ShowLevels(const std::vector<uint8_t>& file, const std::string& path, bool utf8,
                  std::string* shown) {
  if (file.size() >= kClassicConfigSize && file.size() < kCurrentConfigSize) {
    HostConfig host;
    ClassicHostFormat().DecodeConfig(std::span<const uint8_t>(file.data(), kClassicConfigSize),
                                     host);
    TextTable table(
        {"Key", "Description", "Levels", "Letters", "Flags", "Days", "Text", "Add only"}, {5},
        utf8);
    for (size_t i = 0; i < 26; ++i) {
      const ValidationLevel& l = host.levels[i];
      table.Add({std::string(1, static_cast<char>('A' + i)), l.description,
                 std::to_string(l.primaryLevel) + "/" + std::to_string(l.secondaryLevel),
                 LetterSet(l.letterFlags), FlagSet(l.flagsToSet), std::to_string(l.expiryDays),
                 l.levelText, l.addOnly ? "yes" : "no"});
    }
    *shown = "Classic validation levels of " + path + "\n" + table.Text();
    return Result::Ok();
  }
  if (file.size() >= kCurrentConfigSize) {
    return Result::Failure(path + " is a present-day RENEGADE.DAT: its levels are in VALIDATE.DAT");
  }
  if (file.empty() || file.size() % kCurrentLevelSize != 0) {
    return Result::Failure(
        path + ": " + std::to_string(file.size()) +
        " bytes is neither a classic RENEGADE.DAT nor a VALIDATE.DAT of 134-byte records");
  }
  TextTable table({"Key", "Description", "SL/DSL", "Menu", "Days", "To", "AR", "AC", "Soft AR/AC"},
                  {3, 4}, utf8);
  for (const CurrentLevel& l : DecodeCurrentLevels(file)) {
    table.Add({std::string(1, l.key), l.description,
               std::to_string(l.newSL) + "/" + std::to_string(l.newDSL), std::to_string(l.newMenu),
               std::to_string(l.expirationDays), std::string(1, l.expireTo ? l.expireTo : ' '),
               LetterSet(l.newAR), FlagSet(l.newAC),
               std::string(l.softAR ? "yes" : "no") + "/" + (l.softAC ? "yes" : "no")});
  }
  *shown = "Present-day validation levels of " + path + "\n" + table.Text();
  return Result::Ok();
}

// One labelled line of an entry; every label is as wide, so every value starts in one column.
std::string EntryLine(const std::string& label, const std::string& value, bool utf8) {
  std::string head = label.empty() ? "" : label + ":";
  head.resize(10, ' ');
  return "   " + head + ShownText(value, utf8) + "\n";
}

// Whether the last name of path is name, without regard to case.
bool NamedAs(const std::string& path, std::string_view name) {
  const size_t slash = path.find_last_of("/\\");
  return EqualsIgnoringCase(slash == std::string::npos ? path : path.substr(slash + 1), name);
}

Result ShowBbsList(const std::vector<uint8_t>& file, const std::string& path, bool utf8,
                   std::string* shown) {
  std::string& out = *shown;
  bool base = !file.empty() && file.size() % bbsbase_record::kSize == 0;
  bool list = !file.empty() && file.size() % bbslist_record::kSize == 0;
  // A file whose size fits neither (a save cut short by a full disk, say) is taken by its name.
  if (base == list) {
    base = NamedAs(path, "BBSBASE.DAT");
    list = NamedAs(path, "BBSLIST.DAT");
  }
  if (base == list) {
    return Result::Failure(path + ": " + std::to_string(file.size()) +
                           " bytes is not a BBS list (145-byte BBSBASE.DAT or 595-byte BBSLIST.DAT "
                           "records)");
  }
  const size_t recordSize = base ? bbsbase_record::kSize : bbslist_record::kSize;
  const size_t whole = file.size() / recordSize * recordSize;
  if (base) {
    out += "BBSBASE.DAT entries of " + path + "\n";
    for (size_t at = 0; at < whole; at += bbsbase_record::kSize) {
      using namespace bbsbase_record;
      std::span<const uint8_t> r(file.data() + at, kSize);
      out += std::to_string(at / kSize + 1) + ". " +
             ShownText(hostbytes::ReadCounted(r, kName), utf8) + "\n" +
             EntryLine("Number", hostbytes::ReadCounted(r, kNumber), utf8) +
             EntryLine("Software", hostbytes::ReadCounted(r, kSoftware), utf8) +
             EntryLine("Max baud", hostbytes::ReadCounted(r, kMaxBaud), utf8) +
             EntryLine("Features", hostbytes::ReadCounted(r, kFeatures), utf8);
    }
  } else {
    out += "BBSLIST.DAT entries of " + path + "\n";
    for (size_t at = 0; at < whole; at += bbslist_record::kSize) {
      using namespace bbslist_record;
      std::span<const uint8_t> r(file.data() + at, kSize);
      std::string sysop = hostbytes::ReadCounted(r, kSysop);
      std::string user = "(user " + std::to_string(le::ReadI32(r, kUserId)) + ")";
      out += std::to_string(le::ReadI32(r, kNumber)) + ". " +
             ShownText(hostbytes::ReadCounted(r, kName), utf8) + "\n" +
             // An entry without a SysOp's name still shows whose it is in the value column.
             EntryLine("SysOp", sysop.empty() ? user : sysop + " " + user, utf8) +
             EntryLine("Telnet", hostbytes::ReadCounted(r, kTelnet), utf8) +
             EntryLine("Phone", hostbytes::ReadCounted(r, kPhone), utf8) +
             EntryLine("Software", hostbytes::ReadCounted(r, kSoftware), utf8) +
             EntryLine("Speed", hostbytes::ReadCounted(r, kSpeed), utf8) +
             EntryLine("About", hostbytes::ReadCounted(r, kDescription1), utf8) +
             EntryLine("", hostbytes::ReadCounted(r, kDescription2), utf8) +
             EntryLine("Added", DateText(le::ReadI32(r, kDateAdded)), utf8);
    }
  }
  if (whole < file.size())
    out += "The last " + std::to_string(file.size() - whole) + " bytes are not a whole " +
           std::to_string(recordSize) + "-byte record and are not shown.\n";
  return Result::Ok();
}

// Reads a whole file named on the command line.
Result ReadNamed(ShowHost& host, const std::string& path, PathKind kind,
                 std::vector<uint8_t>* bytes) {
  OpenFailure failure;
  std::unique_ptr<ShowFile> file = host.Open(path, kind, &failure);
  if (!file) return Result::Failure(failure.error);
  return ReadWholeShowFile(*file, bytes);
}

// Reads a whole file at a DOS path that another file names. One that cannot be reached leaves the
// audit without its pending column rather than failing it: the SysOp is told where the path came
// from and where it led on this host, which is what to mend.
std::optional<std::vector<uint8_t>> ReadNamedIn(ShowHost& host, const std::string& dosPath,
                                                const char* namedIn, std::string* reason,
                                                std::string* warnings) {
  OpenFailure failure;
  std::unique_ptr<ShowFile> file = host.Open(dosPath, PathKind::kDos, &failure);
  std::vector<uint8_t> bytes;
  if (file) {
    Result read = ReadWholeShowFile(*file, &bytes);
    if (read) return bytes;
    failure.error = read.message();
  }
  *reason = ShownText(dosPath) + ", named in " + namedIn + ", cannot be read";
  const std::string hint = host.WhereItLed(dosPath, failure);
  *warnings += "talmo-show: warning: " + *reason + ". " +
               ShownText(hint.empty() ? failure.error : hint) + "\n";
  return std::nullopt;
}

// The security level below which an account has not been given a level the door grants: the
// lower of the applicants' level and (when the door asks) the visiting SysOps' level of
// TALMO.CFG, looked up in the levels of the BBS that TALMO.CFG names.
// *pending stays empty where the level cannot be told, with *reason saying why.
Result LoadPendingLevel(ShowHost& host, const std::string& configPath,
                        std::optional<PendingLevel>* pending, std::string* reason,
                        std::string* warnings) {
  OpenFailure failure;
  std::unique_ptr<ShowFile> file = configPath.empty()
                                       ? host.Open("TALMO.CFG", PathKind::kDos, &failure)
                                       : host.Open(configPath, PathKind::kHost, &failure);
  if (!file && configPath.empty() && failure.missing) {
    *reason = "no TALMO.CFG in this directory; --config FILE names one";
    return Result::Ok();
  }
  std::vector<uint8_t> bytes;
  if (!file) return Result::Failure(failure.error);
  if (Result read = ReadWholeShowFile(*file, &bytes, kConfigReadLimit); !read) return read;
  const ValidatorConfig config =
      ParseConfig(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

  const std::string renegadeName = config.renegadeDir + "RENEGADE.DAT";
  std::optional<std::vector<uint8_t>> renegadeRead =
      ReadNamedIn(host, renegadeName, "TALMO.CFG", reason, warnings);
  if (!renegadeRead) return Result::Ok();
  const std::vector<uint8_t>& renegade = *renegadeRead;
  std::vector<char> letters{config.passLevel};
  if (config.useSysopValidator == 'Y') letters.push_back(config.sysopLevel);
  std::optional<int> lowest;
  char lowestLetter = 0;
  auto consider = [&](char letter, int level) {
    if (lowest && *lowest <= level) return;
    lowest = level;
    lowestLetter = letter;
  };
  if (renegade.size() >= kCurrentConfigSize) {
    const CurrentConfig current = DecodeCurrentConfig(renegade);
    // The very name the door opens.
    const std::string levelsName = JoinDosPath(current.dataPath, "VALIDATE.DAT");
    std::optional<std::vector<uint8_t>> levelsRead =
        ReadNamedIn(host, levelsName, "RENEGADE.DAT", reason, warnings);
    if (!levelsRead) return Result::Ok();
    const std::vector<uint8_t>& levels = *levelsRead;
    if (levels.size() % kCurrentLevelSize != 0) {
      return Result::Failure(ShownText(levelsName) + ": " + std::to_string(levels.size()) +
                             " bytes is not a whole number of 134-byte levels");
    }
    const std::vector<CurrentLevel> decoded = DecodeCurrentLevels(levels);
    for (char letter : letters) {
      auto found = std::find_if(decoded.begin(), decoded.end(),
                                [letter](const CurrentLevel& l) { return l.key == letter; });
      if (found == decoded.end()) {
        *reason =
            std::string("level ") + letter + " of TALMO.CFG is not in " + ShownText(levelsName);
        *warnings += "talmo-show: warning: " + *reason + "\n";
        return Result::Ok();
      }
      consider(letter, found->newSL);
    }
  } else if (renegade.size() >= kClassicConfigSize) {
    HostConfig classic;
    ClassicHostFormat().DecodeConfig(std::span<const uint8_t>(renegade.data(), kClassicConfigSize),
                                     classic);
    for (char letter : letters) consider(letter, LevelOf(classic, letter).primaryLevel);
  } else {
    return Result::Failure(
        ShownText(renegadeName) + ": " + std::to_string(renegade.size()) +
        " bytes is too short for a RENEGADE.DAT (9471 classic, 11392 present-day)");
  }
  std::string source = std::string("level ") + lowestLetter + " of TALMO.CFG";
  if (lowestLetter != config.passLevel) source += ", the visiting SysOps' level";
  *pending = PendingLevel{*lowest, source};
  return Result::Ok();
}

struct AuditRequest {
  std::string path;
  std::string format;
  std::string configPath;
  bool csv = false;
};

// Sets the audit's exit code in outcome: 0 when nothing was found, 1 when something was.
Result Audit(ShowHost& host, const AuditRequest& request, ShowOutcome& outcome) {
  OpenFailure failure;
  std::unique_ptr<ShowFile> users = host.Open(request.path, PathKind::kHost, &failure);
  if (!users) return Result::Failure(failure.error);
  Layout layout = Layout::kClassic;
  if (Result guessed =
          GuessUserLayout(users->Size(), request.format, request.path, &outcome.err, &layout);
      !guessed)
    return guessed;
  AuditHeading heading;
  heading.path = request.path;
  heading.layout = LayoutName(layout);
  heading.leavesOutRecordZero = layout == Layout::kCurrent;
  heading.todayYear = host.TodayYear();
  heading.utf8 = host.Utf8Terminal();
  if (Result loaded = LoadPendingLevel(host, request.configPath, &heading.pending,
                                       &heading.noPendingReason, &outcome.err);
      !loaded)
    return loaded;
  const HostFormat& format = layout == Layout::kClassic ? ClassicHostFormat() : CurrentHostFormat();
  AuditFindings findings;
  if (Result audited = AuditUsers(*users, format, heading.todayYear, &findings); !audited)
    return audited;
  outcome.out = request.csv ? AuditCsv(findings, heading) : AuditText(findings, heading);
  outcome.exitCode = findings.Empty() ? 0 : 1;
  return Result::Ok();
}

// Runs a command whose arguments have been checked: what it shows goes to outcome.out, its
// warnings to outcome.err.
Result RunCommand(const std::vector<std::string>& words, size_t record, AuditRequest& audit,
                  ShowHost& host, ShowOutcome& outcome) {
  const std::string& command = words[0];
  if (command == "audit") {
    audit.path = words[1];
    return Audit(host, audit, outcome);
  }
  std::vector<uint8_t> file;
  if (Result read = ReadNamed(host, words[1], PathKind::kHost, &file); !read) return read;
  const bool utf8 = host.Utf8Terminal();
  if (command == "users" || command == "user") {
    Layout layout = Layout::kClassic;
    if (Result guessed = GuessUserLayout(static_cast<int64_t>(file.size()), audit.format, words[1],
                                         &outcome.err, &layout);
        !guessed)
      return guessed;
    if (command == "user") return ShowUser(file, layout, record, utf8, &outcome.out);
    outcome.out = ListUsers(file, layout, utf8);
    return Result::Ok();
  }
  if (command == "config") return ShowConfig(file, words[1], utf8, &outcome.out);
  if (command == "levels") return ShowLevels(file, words[1], utf8, &outcome.out);
  return ShowBbsList(file, words[1], utf8, &outcome.out);
}

}  // namespace

Result ReadWholeShowFile(ShowFile& file, std::vector<uint8_t>* bytes, size_t limit) {
  const int64_t size = file.Size();
  bytes->resize(std::min(static_cast<size_t>(size > 0 ? size : 0), limit));
  size_t got = 0;
  if (Result read = file.Read(*bytes, &got); !read) return read;
  bytes->resize(got);
  return Result::Ok();
}

std::string ShowUsage() {
  return "Usage: talmo-show COMMAND FILE [ARGS]\n"
         "Shows the host BBS's files without changing them.\n"
         "  users   USERS.DAT [--format classic|current]     every record, one line each\n"
         "  user    USERS.DAT N [--format classic|current]   the fields of record N\n"
         "  audit   USERS.DAT [--format classic|current] [--csv] [--config TALMO.CFG]\n"
         "                                                   accounts failing the door's scans\n"
         "                                                   and phone numbers shared\n"
         "  config  RENEGADE.DAT                             layout, paths, BBS name\n"
         "  levels  RENEGADE.DAT|VALIDATE.DAT                the validation levels\n"
         "  bbslist BBSBASE.DAT|BBSLIST.DAT                  the entries of a BBS list\n"
         "  --version                                        the program's version\n"
         "The layout of a USERS.DAT is told by its size unless --format says it.\n";
}

std::string ShowVersion() {
  return "talmo-show " TALMO_VERSION " - read-only views of a BBS's files for talmo\n";
}

ShowOutcome RunShow(const std::vector<std::string>& args, ShowHost& host) {
  ShowOutcome outcome;
  std::vector<std::string> words;
  AuditRequest audit;
  bool auditOnly = false;
  auto usageError = [&outcome](const std::string& message) {
    outcome.exitCode = 2;
    outcome.err = (message.empty() ? "" : "talmo-show: " + ShownText(message) + "\n") + ShowUsage();
    return outcome;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      outcome.out = ShowUsage();
      return outcome;
    }
    if (arg == "--version") {
      outcome.out = ShowVersion();
      return outcome;
    }
    auto value = [&](const std::string& name, std::string* into) {
      if (arg == name && i + 1 < args.size()) {
        *into = args[++i];
        return true;
      }
      if (arg.rfind(name + "=", 0) == 0) {
        *into = arg.substr(name.size() + 1);
        return true;
      }
      return false;
    };
    if (value("--format", &audit.format)) continue;
    if (value("--config", &audit.configPath)) {
      auditOnly = true;
      continue;
    }
    if (arg == "--csv") {
      audit.csv = auditOnly = true;
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-') return usageError("unknown option '" + arg + "'");
    words.push_back(arg);
  }
  if (words.empty()) return usageError("");
  const std::string& command = words[0];
  const bool known = command == "users" || command == "user" || command == "audit" ||
                     command == "config" || command == "levels" || command == "bbslist";
  if (!known) return usageError("unknown command '" + command + "'");
  const size_t wanted = command == "user" ? 3 : 2;
  if (words.size() != wanted) return usageError("wrong number of arguments for " + command);
  if (auditOnly && command != "audit") return usageError("--csv and --config go with audit");
  if (!audit.format.empty() && audit.format != "classic" && audit.format != "current")
    return usageError("unknown format '" + audit.format + "' (classic or current)");
  size_t record = 0;
  if (command == "user") {
    const std::string& text = words[2];
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), record);
    if (ec != std::errc() || end != text.data() + text.size())
      return usageError("'" + text + "' is not a record number");
  }
  if (Result done = RunCommand(words, record, audit, host, outcome); !done) {
    // The audit's findings take exit code 1, so its failures take 2.
    outcome.exitCode = command == "audit" ? 2 : 1;
    outcome.err += "talmo-show: " + done.message() + "\n";
  }
  return outcome;
}

}  // namespace talmo
