#include "tools/show.h"

#include <charconv>
#include <span>
#include <sstream>

#include "validator/current_records.h"
#include "validator/hostformat.h"

namespace talmo {
namespace {

constexpr size_t kClassicUserSize = 1567;
constexpr size_t kClassicConfigSize = 9471;
constexpr size_t kBbsBaseSize = 145;

enum class Layout { kClassic, kCurrent };

struct Failure {
  std::string message;
};

std::string Hex(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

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

Layout GuessUserLayout(size_t size, const std::string& forced, const std::string& path) {
  if (forced == "classic") return Layout::kClassic;
  if (forced == "current") return Layout::kCurrent;
  if (!forced.empty()) throw Failure{"unknown format '" + forced + "' (classic or current)"};
  bool classic = size > 0 && size % kClassicUserSize == 0;
  bool current = size > 0 && size % kCurrentUserSize == 0;
  if (classic && !current) return Layout::kClassic;
  if (current && !classic) return Layout::kCurrent;
  if (classic && current) {
    throw Failure{path + ": fits both layouts; say --format classic or --format current"};
  }
  if (size < kCurrentUserSize) {
    throw Failure{path + ": " + std::to_string(size) + " bytes is shorter than one user record"};
  }
  throw Failure{path + ": " + std::to_string(size) +
                " bytes is not a whole number of user records (1567 classic, 562 present-day)"};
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
          ReadCountedField(bytes, kNote, kNoteCap), DateText(ReadLong(bytes, kExpiration))};
}

std::string ListUsers(const std::vector<uint8_t>& file, Layout layout) {
  size_t size = layout == Layout::kClassic ? kClassicUserSize : kCurrentUserSize;
  std::ostringstream out;
  out << "Layout: " << (layout == Layout::kClassic ? "classic" : "present-day") << ", "
      << file.size() / size << " records\n";
  char header[160];
  std::snprintf(header, sizeof header, "%5s  %-36s  %-12s  %-7s  %-10s  %s\n", "No.", "Name",
                "Phone", "Levels", "Expires", "Note");
  out << header;
  for (size_t n = 0; n < file.size() / size; ++n) {
    std::span<const uint8_t> record(file.data() + n * size, size);
    UserLine line = layout == Layout::kClassic ? ClassicUserLine(record) : CurrentUserLine(record);
    if (layout == Layout::kCurrent && n == 0) line.name += " (new-user template)";
    char text[256];
    std::snprintf(text, sizeof text, "%5zu  %-36s  %-12s  %-7s  %-10s  %s\n", n, line.name.c_str(),
                  line.phone.c_str(), line.levels.c_str(), line.expiry.c_str(), line.note.c_str());
    out << text;
  }
  return out.str();
}

std::string ShowUser(const std::vector<uint8_t>& file, Layout layout, size_t n) {
  size_t size = layout == Layout::kClassic ? kClassicUserSize : kCurrentUserSize;
  if (n >= file.size() / size) {
    throw Failure{"record " + std::to_string(n) + " does not exist (the file holds " +
                  std::to_string(file.size() / size) + ")"};
  }
  std::span<const uint8_t> bytes(file.data() + n * size, size);
  std::ostringstream out;
  out << "Record " << n << "\n";
  if (layout == Layout::kClassic) {
    UserRecord r = ClassicHostFormat().DecodeUser(bytes);
    out << "Name:            " << r.name << "\n"
        << "Password:        " << (r.password.empty() ? "(none)" : "(set)") << "\n"
        << "Phone:           " << r.phone << "\n"
        << "Birth date:      " << r.birthDate << "\n"
        << "Street:          " << r.street << "\n"
        << "Zip code:        " << r.zipCode << "\n"
        << "Note:            " << r.note << "\n"
        << "Levels:          " << int{r.primaryLevel} << "/" << int{r.secondaryLevel} << "\n"
        << "Level text:      " << r.levelText << "\n"
        << "Level word:      " << r.levelWord << "\n"
        << "Level long:      " << r.levelLong << "\n"
        << "Level byte:      " << int{r.levelByte} << "\n"
        << "Flags:           " << Hex(r.userFlags) << "\n"
        << "Letters:         " << Hex(r.letterFlags) << "\n"
        << "Expires:         " << DateText(r.expiryTime) << "\n";
  } else {
    using namespace current_user;
    CurrentApplication a = DecodeCurrentApplication(bytes);
    auto key = [](uint8_t c) {
      return c == ' ' || c == 0 ? std::string("(none)") : std::string(1, static_cast<char>(c));
    };
    out << "Name:            " << a.name << (a.deleted ? " (deleted)" : "") << "\n"
        << "Real name:       " << ReadCountedField(bytes, kRealName, kRealNameCap) << "\n"
        << "Password:        " << (ReadLong(bytes, kPassword) == 0 ? "(none)" : "(set)") << "\n"
        << "Phone:           " << a.phone << "\n"
        << "Birth date:      " << (a.birthDate.empty() ? "(not given)" : a.birthDate) << "\n"
        << "Street:          " << a.street << "\n"
        << "Zip code:        " << a.zipCode << "\n"
        << "Note:            " << ReadCountedField(bytes, kNote, kNoteCap) << "\n"
        << "SL/DSL:          " << int{bytes[kSL]} << "/" << int{bytes[kDSL]} << "\n"
        << "Subscription:    " << key(bytes[kSubscription]) << "\n"
        << "Expires to:      " << key(bytes[kExpireTo]) << "\n"
        << "Start menu:      " << int{bytes[kMenu]} << "\n"
        << "Minutes today:   " << static_cast<int16_t>(ReadWord(bytes, kTimeLeftToday)) << "\n"
        << "AR flags:        " << Hex(bytes.subspan(kAR, 4)) << "\n"
        << "AC flags:        " << Hex(bytes.subspan(kAC, 3)) << "\n"
        << "Expires:         " << DateText(ReadLong(bytes, kExpiration)) << "\n";
  }
  return out.str();
}

std::string ShowConfig(const std::vector<uint8_t>& file, const std::string& path) {
  std::ostringstream out;
  if (file.size() >= kCurrentConfigSize) {
    CurrentConfig c = DecodeCurrentConfig(file);
    out << "Layout:          present-day (" << file.size() << " bytes)\n"
        << "Version text:    " << c.version << "\n"
        << "BBS name:        " << c.bbsName << "\n"
        << "SysOp:           " << c.sysopName << "\n"
        << "Data path:       " << c.dataPath << "\n"
        << "Logs path:       " << c.logsPath << "\n"
        << "MultiNode:       " << (c.multiNode ? "on" : "off") << "\n"
        << "Validation levels are in VALIDATE.DAT in the data path.\n";
    return out.str();
  }
  if (file.size() < kClassicConfigSize) {
    throw Failure{path + ": " + std::to_string(file.size()) +
                  " bytes is too short for a RENEGADE.DAT (9471 classic, 11392 present-day)"};
  }
  HostConfig host;
  ClassicHostFormat().DecodeConfig(std::span<const uint8_t>(file.data(), kClassicConfigSize), host);
  out << "Layout:          classic (" << file.size() << " bytes)\n"
      << "Data directory:  " << host.dataDir << "\n"
      << "Log directory:   " << host.logDir << "\n";
  return out.str();
}

std::string ShowLevels(const std::vector<uint8_t>& file, const std::string& path) {
  std::ostringstream out;
  char line[256];
  if (file.size() >= kClassicConfigSize && file.size() < kCurrentConfigSize) {
    HostConfig host;
    ClassicHostFormat().DecodeConfig(std::span<const uint8_t>(file.data(), kClassicConfigSize),
                                     host);
    out << "Classic validation levels of " << path << "\n";
    std::snprintf(line, sizeof line, "%-3s %-25s %-7s %-8s %-8s %-6s %-8s %s\n", "Key",
                  "Description", "Levels", "Letters", "Flags", "Days", "Text", "Add only");
    out << line;
    for (size_t i = 0; i < 26; ++i) {
      const ValidationLevel& l = host.levels[i];
      std::string levels = std::to_string(l.primaryLevel) + "/" + std::to_string(l.secondaryLevel);
      std::snprintf(line, sizeof line, "%-3c %-25s %-7s %-8s %-8s %-6u %-8s %s\n",
                    static_cast<char>('A' + i), l.description.c_str(), levels.c_str(),
                    Hex(l.letterFlags).c_str(), Hex(l.flagsToSet).c_str(), unsigned{l.expiryDays},
                    l.levelText.c_str(), l.addOnly ? "yes" : "no");
      out << line;
    }
    return out.str();
  }
  if (file.size() >= kCurrentConfigSize) {
    throw Failure{path + " is a present-day RENEGADE.DAT: its levels are in VALIDATE.DAT"};
  }
  if (file.empty() || file.size() % kCurrentLevelSize != 0) {
    throw Failure{
        path + ": " + std::to_string(file.size()) +
        " bytes is neither a classic RENEGADE.DAT nor a VALIDATE.DAT of 134-byte records"};
  }
  out << "Present-day validation levels of " << path << "\n";
  std::snprintf(line, sizeof line, "%-3s %-30s %-7s %-4s %-6s %-6s %-8s %-6s %s\n", "Key",
                "Description", "SL/DSL", "Menu", "Days", "To", "AR", "AC", "Soft AR/AC");
  out << line;
  for (const CurrentLevel& l : DecodeCurrentLevels(file)) {
    std::string levels = std::to_string(l.newSL) + "/" + std::to_string(l.newDSL);
    std::snprintf(line, sizeof line, "%-3c %-30s %-7s %-4u %-6u %-6c %-8s %-6s %s/%s\n", l.key,
                  l.description.c_str(), levels.c_str(), unsigned{l.newMenu},
                  unsigned{l.expirationDays}, l.expireTo ? l.expireTo : ' ', Hex(l.newAR).c_str(),
                  Hex(l.newAC).c_str(), l.softAR ? "yes" : "no", l.softAC ? "yes" : "no");
    out << line;
  }
  return out.str();
}

std::string ShowBbsList(const std::vector<uint8_t>& file, const std::string& path) {
  std::ostringstream out;
  bool base = !file.empty() && file.size() % kBbsBaseSize == 0;
  bool list = !file.empty() && file.size() % kCurrentBbsListSize == 0;
  if (base == list) {
    throw Failure{path + ": " + std::to_string(file.size()) +
                  " bytes is not a BBS list (145-byte BBSBASE.DAT or 595-byte BBSLIST.DAT "
                  "records)"};
  }
  if (base) {
    out << "BBSBASE.DAT entries of " << path << "\n";
    for (size_t at = 0; at < file.size(); at += kBbsBaseSize) {
      std::span<const uint8_t> r(file.data() + at, kBbsBaseSize);
      out << at / kBbsBaseSize + 1 << ". " << ReadCountedField(r, 0, 40) << "\n"
          << "   Number:   " << ReadCountedField(r, 41, 12) << "\n"
          << "   Software: " << ReadCountedField(r, 54, 8) << "\n"
          << "   Max baud: " << ReadCountedField(r, 63, 5) << "\n"
          << "   Features: " << ReadCountedField(r, 69, 75) << "\n";
    }
    return out.str();
  }
  out << "BBSLIST.DAT entries of " << path << "\n";
  for (size_t at = 0; at < file.size(); at += kCurrentBbsListSize) {
    std::span<const uint8_t> r(file.data() + at, kCurrentBbsListSize);
    out << ReadLong(r, 0) << ". " << ReadCountedField(r, 8, 30) << "\n"
        << "   SysOp:    " << ReadCountedField(r, 39, 30) << " (user " << ReadLong(r, 4) << ")\n"
        << "   Telnet:   " << ReadCountedField(r, 70, 60) << "\n"
        << "   Phone:    " << ReadCountedField(r, 192, 20) << "\n"
        << "   Software: " << ReadCountedField(r, 213, 8) << "\n"
        << "   Speed:    " << ReadCountedField(r, 222, 8) << "\n"
        << "   About:    " << ReadCountedField(r, 231, 60) << "\n"
        << "             " << ReadCountedField(r, 292, 60) << "\n"
        << "   Added:    " << DateText(ReadLong(r, 353)) << "\n";
  }
  return out.str();
}

}  // namespace

std::string ShowUsage() {
  return "Usage: talmo-show COMMAND FILE [ARGS]\n"
         "Shows the host BBS's files without changing them.\n"
         "  users   USERS.DAT [--format classic|current]     every record, one line each\n"
         "  user    USERS.DAT N [--format classic|current]   the fields of record N\n"
         "  config  RENEGADE.DAT                             layout, paths, BBS name\n"
         "  levels  RENEGADE.DAT|VALIDATE.DAT                the validation levels\n"
         "  bbslist BBSBASE.DAT|BBSLIST.DAT                  the entries of a BBS list\n"
         "The layout of a USERS.DAT is told by its size unless --format says it.\n";
}

ShowOutcome RunShow(const std::vector<std::string>& args, const ReadHostFile& read) {
  ShowOutcome outcome;
  std::vector<std::string> words;
  std::string format;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      outcome.out = ShowUsage();
      return outcome;
    }
    if (args[i] == "--format" && i + 1 < args.size()) {
      format = args[++i];
    } else if (args[i].rfind("--format=", 0) == 0) {
      format = args[i].substr(9);
    } else {
      words.push_back(args[i]);
    }
  }
  const std::string command = words.empty() ? "" : words[0];
  size_t wanted = command == "user" ? 3 : 2;
  if (words.size() != wanted || (command != "users" && command != "user" && command != "config" &&
                                 command != "levels" && command != "bbslist")) {
    outcome.exitCode = 2;
    outcome.err = ShowUsage();
    return outcome;
  }
  try {
    std::vector<uint8_t> file;
    std::string error;
    if (!read(words[1], &file, &error)) throw Failure{error};
    if (command == "users") {
      outcome.out = ListUsers(file, GuessUserLayout(file.size(), format, words[1]));
    } else if (command == "user") {
      size_t n = 0;
      const std::string& text = words[2];
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (ec != std::errc() || end != text.data() + text.size()) {
        throw Failure{"'" + text + "' is not a record number"};
      }
      outcome.out = ShowUser(file, GuessUserLayout(file.size(), format, words[1]), n);
    } else if (command == "config") {
      outcome.out = ShowConfig(file, words[1]);
    } else if (command == "levels") {
      outcome.out = ShowLevels(file, words[1]);
    } else {
      outcome.out = ShowBbsList(file, words[1]);
    }
  } catch (const Failure& failure) {
    outcome.exitCode = 1;
    outcome.err = "talmo-show: " + failure.message + "\n";
  }
  return outcome;
}

}  // namespace talmo
