#include "validator/interview.h"

#include <optional>

#include "console/dates.h"
#include "doorkit/terminal/door.h"
#include "doorkit/terminal/helpers.h"
#include "validator/bbslist.h"
#include "validator/current_host.h"
#include "validator/scans.h"
#include "validator/state.h"

namespace talmo {
namespace {

constexpr size_t kPasswordLength = 5;
constexpr size_t kCallerNameCapacity = 39;

char RaiseLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The " [Y/N]: " prompt and one key; 'Y', 'N', or 0 for any other key.
char PromptYesNoKey(Door& door) {
  DoorSetColor(door, 7);
  DoorWrite(door, " [");
  DoorSetColor(door, 11);
  DoorWrite(door, "Y");
  DoorSetColor(door, 7);
  DoorWrite(door, "/");
  DoorSetColor(door, 11);
  DoorWrite(door, "N");
  DoorSetColor(door, 7);
  DoorWrite(door, "]: ");
  DoorSetColor(door, 15);
  char key = RaiseLetter(DoorReadKey(door));
  return (key == 'Y' || key == 'N') ? key : 0;
}

void ShowAnswer(Door& door, char key) { DoorWrite(door, key == 'Y' ? "Yes" : "No", true); }

// Shows the password to the caller. In a remote session the SysOp's console gets asterisks
// instead: the screen there may be watched by others, and the caller is the one who needs it.
void WritePassword(Door& door, std::string_view password, bool newline) {
  DoorWrite(door, password, newline, ConsoleCopy::kMasked);
}

// The password offer, drawn again at its place until Y or N; true when the caller takes it.
bool OfferPassword(Door& door, const std::string& password) {
  for (;;) {
    DoorSetColor(door, 9);
    DoorGotoXY(door, 1, 2);
    DoorWrite(door, "Vigilor(tm) has selected a random password: ");
    DoorSetColor(door, 15);
    WritePassword(door, password, true);
    DoorSetColor(door, 11);
    DoorWrite(door, "This password is highly recommended to avoid account hacking.", true);
    DoorSetColor(door, 3);
    DoorWrite(door, "Would you like to use this on the BBS?");
    char key = PromptYesNoKey(door);
    if (key == 0) continue;
    ShowAnswer(door, key);
    if (key == 'N') return false;
    DoorSetColor(door, 11);
    DoorWrite(door, "Please copy your NEW password [");
    DoorSetColor(door, 15, 15);
    WritePassword(door, password, false);
    DoorSetColor(door, 11);
    DoorWrite(door, "] down now!", true);
    return true;
  }
}

// Reads the caller's record again (a search has overwritten the copy in memory), lets change
// alter it and writes it back in place.
template <typename Change>
void RewriteRecord(HostFiles& files, int64_t index, Change change) {
  SeekUserRecord(files, index);
  UserRecord record = ReadUserRecord(files);
  change(record);
  SeekUserRecord(files, index);
  WriteUserRecord(files, record);
}

}  // namespace

std::string GeneratePassword(RandomSource& random) {
  std::string password;
  while (password.size() < kPasswordLength) {
    // "0" to "Z", less "9" to "A": digits and capitals that cannot be misread as each other.
    char c = static_cast<char>('0' + random.Below(43));
    if (c >= '9' && c <= 'A') continue;
    password += c;
  }
  return password;
}

char AskYesNo(Door& door, int row, std::string_view question) {
  for (;;) {
    DoorSetColor(door, 3);
    DoorGotoXY(door, 1, row);
    DoorWrite(door, question);
    char key = PromptYesNoKey(door);
    if (key == 0) continue;
    ShowAnswer(door, key);
    return key;
  }
}

void RunInterview(Door& door, ValidatorState& state) {
  DoorSession& session = door.session;
  Application& application = state.application;
  TrimSpaces(session.UserName);
  const std::string callerName = CutTo(session.UserName, kCallerNameCapacity);
  const LogLine log = [&state](std::string_view message) { AppendLogLine(state, message); };

  OpenHostFiles(door, state);
  HostFiles& files = state.files;
  const HostFormat& format = *files.format;
  DoorClearScreen(door);
  const std::string password = GeneratePassword(door.platform.random);
  DoorFlushInput(door);
  const bool usePassword = OfferPassword(door, password);

  if (AskYesNo(door, 7, "Are you calling from within the USA?") == 'Y')
    application.withinUsa = true;
  // A saved entry also goes to the BBS's own list once the caller's user number is known.
  std::optional<BbsListEntry> savedEntry;
  if (state.config.useSysopValidator == 'Y') {
    if (AskYesNo(door, 9, "Are you a Visiting SysOp?") == 'Y') {
      BbsListEntry entry;
      application.visitingSysop =
          EnterBbsListEntry(door, application.withinUsa, log, BbsListFile{}, &entry);
      if (application.visitingSysop) savedEntry = entry;
      if (application.visitingSysop) log("User claims to be a Visiting SysOp");
    }
  } else {
    application.visitingSysop = false;
  }

  DoorClearScreen(door);
  DoorSetColor(door, 9);
  DoorWrite(door, "Vigilor(tm) is now active!", true);
  DoorSetColor(door, 9);
  DoorWrite(door, "", true);
  DoorWrite(door, "\xFE ");
  DoorSetColor(door, 14);
  DoorWrite(door, "Processing " + callerName + "'s application...", true);

  int64_t index = 0;
  std::optional<UserRecord> record = FindUserByName(files, callerName, &index);
  // The duplicate search looks for the phone of the caller's own record, whether or not the
  // caller lives in the USA; without a record there is no number to look for.
  std::string ownPhone;
  if (record) {
    state.recordIndex = index;
    if (usePassword) {
      format.SetPassword(*record, password);
      SeekUserRecord(files, index);
      WriteUserRecord(files, *record);
      log("User selected random password");
    }
    ApplicationFields fields = format.ReadApplication(*record);
    application.street = fields.street;
    application.birthDate = fields.birthDate;
    if (application.withinUsa) {
      application.phone = fields.phone;
      application.zipCode = fields.zipCode;
    }
    ownPhone = fields.phone;
  }

  RunScans(door, application, log);

  SeekUserRecord(files, 0);
  // A record that is not a user (a template, a deleted account) has no phone of anyone's. Of
  // the records that the caller search read, only those that may match are read again.
  const NextUserRecord next = [&files, &ownPhone](std::string* name, std::string* phone) {
    return NextRecordWithPhone(files, ownPhone, name, phone);
  };
  const unsigned duplicates = RunDuplicateSearch(door, callerName, ownPhone, next, log);

  if (!application.scanFailed && duplicates < 2) {
    const char letter =
        application.visitingSysop ? state.config.sysopLevel : state.config.passLevel;
    const std::string& description = LevelOf(state.host, letter).description;
    // The level is applied in memory first: a level the BBS would refuse must never be shown
    // or logged as a success.
    std::optional<UserRecord> validated;
    std::string failure;
    if (record) {
      SeekUserRecord(files, index);
      UserRecord user = ReadUserRecord(files);
      if (ApplyLevel(state.host, letter, user, TodayDayNumber(door.platform.clock),
                     RenegadeNow(door.platform.clock), &failure)) {
        user.note = "Validated by TALMO.";
        validated = user;
      }
    }
    if (!record || validated) {
      DoorSetColor(door, 9);
      DoorWrite(door, "\xFE ");
      DoorSetColor(door, 10);
      DoorWrite(door, "Application accepted! Security level upgraded to ");
      DoorWrite(door, description + " status.", true);
      log("User was validated to ^4" + description + " ^3status.");
    } else {
      DoorSetColor(door, 9);
      DoorWrite(door, "\xFE ");
      DoorSetColor(door, 12);
      DoorWrite(door, "Your account could not be validated! Please report to SysOp!", true);
      log("User was NOT validated: " + failure);
    }
    if (validated) {
      SeekUserRecord(files, index);
      WriteUserRecord(files, *validated);
      if (savedEntry) AddToCurrentBbsList(door, state, *savedEntry, index, record->name);
    }
    if (record) MakeVerdictStick(door, state, index, record->name);
    CloseHostFiles(state);
    DoorWrite(door, "", true);
    DoorSetColor(door, 5);
  } else {
    DoorSetColor(door, 9);
    DoorWrite(door, "\xFE ");
    DoorSetColor(door, 12);
    DoorWrite(door, "Application has been rejected!");
    log("User was NOT validated!");
    if (record) {
      RewriteRecord(files, index, [&](UserRecord& user) { format.MarkRejected(user); });
      MakeVerdictStick(door, state, index, record->name);
    }
    CloseHostFiles(state);
    DoorWrite(door, "", true);
  }

  if (!record) {
    DoorWrite(door, "\a\xFE Account Not found! Please report to SysOp!", true);
    WaitMilliseconds(door, 500);
    EndProgram(1);
  }
}

}  // namespace talmo
