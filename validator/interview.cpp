#include "validator/interview.h"

#include <optional>
#include <vector>

#include "console/dates.h"
#include "doorkit/terminal/door.h"
#include "doorkit/terminal/helpers.h"
#include "validator/bbslist.h"
#include "validator/current_host.h"
#include "validator/flow.h"
#include "validator/scans.h"
#include "validator/state.h"
#include "validator/verdict.h"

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

// What the caller answered before the application is processed.
struct Answers {
  // A saved entry also goes to the BBS's own list once the caller's user number is known.
  std::optional<BbsListEntry> savedEntry;
};

// The questions after the password offer.
Answers AskQuestions(Door& door, ValidatorState& state, const LogLine& log) {
  Application& application = state.application;
  Answers answers;
  if (AskYesNo(door, 7, "Are you calling from within the USA?") == 'Y')
    application.withinUsa = true;
  if (state.config.useSysopValidator == 'Y') {
    if (AskYesNo(door, 9, "Are you a Visiting SysOp?") == 'Y') {
      BbsListEntry entry;
      application.visitingSysop =
          EnterBbsListEntry(door, application.withinUsa, log, BbsListFile{}, &entry);
      if (application.visitingSysop) answers.savedEntry = entry;
      if (application.visitingSysop) log("User claims to be a Visiting SysOp");
    }
  } else {
    application.visitingSysop = false;
  }
  return answers;
}

// No account has the caller's name, or several fit it (clash names them): told at once, logged,
// and the run ends with exit code 1.
[[noreturn]] void EndForUnknownCaller(Door& door, ValidatorState& state,
                                      const std::string& callerName, const std::string& clash) {
  if (!clash.empty()) AppendLogLine(state, clash);
  AppendLogLine(state, "User ^4" + callerName + "^3 not found in USERS.DAT");
  CloseHostFiles(state);
  DoorSetColor(door, 12);
  DoorWrite(door, "\a\xFE Account Not found! Please report to SysOp!", true);
  // The BBS clears the screen the moment the door ends: the caller reads this first.
  Pause(door);
  EndProgram(1);
}

// An account that needs no validation is left as it is; the caller and the SysOp are told.
void LeaveValidatedAccount(Door& door, ValidatorState& state, const UserRecord& record) {
  DoorSetColor(door, 9);
  DoorWrite(door, "\xFE ");
  DoorSetColor(door, 10);
  DoorWrite(door, "Your account is already validated!", true);
  AppendLogLine(state, "User ^4" + record.name + "^3 already has security level " +
                           std::to_string(record.primaryLevel) + ": left unchanged");
  CloseHostFiles(state);
}

enum class VerdictEnd : uint8_t { kAccepted, kLevelRefused, kRejected };

// The verdict as it is to be written: the caller's record with it, read afresh.
struct AppliedVerdict {
  VerdictEnd end = VerdictEnd::kRejected;
  // kLevelRefused: why the BBS would not apply the level.
  std::string failure;
  // The record to write back; none when the level was refused.
  std::optional<UserRecord> record;
  // The record's bytes as they were read.
  std::vector<uint8_t> read;
};

// Reads the caller's record again (a search has overwritten the copy in memory) and gives it the
// verdict in memory: a level the BBS would refuse must never be shown or logged as a success.
AppliedVerdict ApplyVerdict(Door& door, ValidatorState& state, const Verdict& verdict,
                            int64_t index) {
  HostFiles& files = state.files;
  SeekUserRecord(files, index);
  UserRecord user = ReadUserRecord(files);
  AppliedVerdict applied;
  applied.read = user.bytes;
  if (!verdict.accepted) {
    files.format->MarkRejected(user);
    applied.record = user;
  } else if (const Result level =
                 ApplyLevel(state.host, verdict.level, user, TodayDayNumber(door.platform.clock),
                            RenegadeNow(door.platform.clock));
             level) {
    user.note = "Validated by TALMO.";
    applied.end = VerdictEnd::kAccepted;
    applied.record = user;
  } else {
    applied.end = VerdictEnd::kLevelRefused;
    applied.failure = level.message();
  }
  return applied;
}

void ShowVerdict(Door& door, const AppliedVerdict& applied, const std::string& description,
                 const LogLine& log) {
  DoorSetColor(door, 9);
  DoorWrite(door, "\xFE ");
  switch (applied.end) {
    case VerdictEnd::kAccepted:
      DoorSetColor(door, 10);
      DoorWrite(door, "Application accepted! Security level upgraded to ");
      DoorWrite(door, description + " status.", true);
      log("User was validated to ^4" + description + " ^3status.");
      break;
    case VerdictEnd::kLevelRefused:
      DoorSetColor(door, 12);
      DoorWrite(door, "Your account could not be validated! Please report to SysOp!", true);
      log("User was NOT validated: " + applied.failure);
      break;
    case VerdictEnd::kRejected:
      // The line ends once the files are closed.
      DoorSetColor(door, 12);
      DoorWrite(door, "Application has been rejected!");
      log("User was NOT validated!");
      break;
  }
}

// Writes the record at its place; true when that changed any byte of what was read.
bool WriteChangedRecord(HostFiles& files, int64_t index, const UserRecord& record,
                        const std::vector<uint8_t>& read) {
  const bool changed = files.format->EncodeUser(record) != read;
  SeekUserRecord(files, index);
  WriteUserRecord(files, record);
  return changed;
}

// Logs an end that the terminal took while the interview had the log open, so that the SysOp
// can tell a caller who left from one who was never here.
void LogTerminalEnd(ValidatorState& state, TerminalEnd end) {
  if (end == TerminalEnd::kNone || !state.files.log.IsOpen()) return;
  const char* line = "";
  switch (end) {
    case TerminalEnd::kNone:
      return;
    case TerminalEnd::kCarrierLost:
      line = "User dropped carrier during the interview";
      break;
    // The caller may still be there: a line that stopped taking output is not a hang-up.
    case TerminalEnd::kSendStalled:
      line = "The user's line took nothing for a minute during the interview (a stalled send)";
      break;
    case TerminalEnd::kIdleTimeout:
      line = "User timed out during the interview";
      break;
    case TerminalEnd::kSysopHungUp:
      line = "SysOp hung up on the user during the interview";
      break;
    case TerminalEnd::kSysopTerminated:
      line = "SysOp ended the door during the interview";
      break;
    case TerminalEnd::kTerminationSignal:
      line = "Door was stopped by a signal during the interview";
      break;
  }
  AppendLogLine(state, line);
}

// A call that ended after the caller took the password: the BBS is asked to keep it as at the end
// of an interview.
void KeepPasswordOfEndedCall(Door& door, ValidatorState& state, const std::string& callerName) {
  if (!state.recordChanged || !state.files.log.IsOpen()) return;
  state.recordChanged = false;
  KeepChangedRecord(door, state, state.recordIndex, callerName);
}

// An interview that an end of the program cut short (the caller gone, the SysOp's key, a failed
// file) is noted by exit steps, which run once the end has unwound to main: each is a step of
// its own, so that a log line that cannot be written still leaves the password kept, and a
// failure of either is reported after the end under way without changing its exit code. Both do
// nothing once the interview has closed the host files.
void InstallEndedInterviewSteps(Door& door, ValidatorState& state, const std::string& callerName) {
  if (state.endedInterviewSteps) return;
  state.endedInterviewSteps = true;
  // Newest first: the log line is written before the password is kept, as the SysOp reads them.
  door.exits.Install("kept password", [&door, &state, callerName] {
    KeepPasswordOfEndedCall(door, state, callerName);
  });
  door.exits.Install("ended interview",
                     [&door, &state] { LogTerminalEnd(state, door.session.Ended); });
}

// The caller's account and its record number in USERS.DAT.
struct CallerRecord {
  UserRecord record;
  int64_t index = 0;
};

// Finds the caller's account by name; none (or several that fit) ends the run.
CallerRecord FindCallerOrEnd(Door& door, ValidatorState& state, const std::string& callerName) {
  CallerRecord caller;
  std::string clash;
  std::optional<UserRecord> record = FindUserByName(state.files, callerName, &caller.index, &clash);
  if (!record) EndForUnknownCaller(door, state, callerName, clash);
  caller.record = std::move(*record);
  return caller;
}

// The caller is looked up before anything is asked: an unknown name ends the run, and an account
// that is already validated is left as it is (none is returned) with nothing to answer.
std::optional<CallerRecord> FindApplicant(Door& door, ValidatorState& state,
                                          const std::string& callerName) {
  CallerRecord caller = FindCallerOrEnd(door, state, callerName);
  const char passLevel = state.config.passLevel;
  if (AdmitCaller(&caller.record, state.files.format->AcceptanceLevel(state.host, passLevel)) ==
      Admission::kAlreadyValidated) {
    LeaveValidatedAccount(door, state, caller.record);
    return std::nullopt;
  }
  return caller;
}

// Found again, after the caller answered: another node may have changed the file meanwhile.
// Where the caller's record still holds the caller's own name it is read afresh alone, so that
// the duplicate search is the one pass over the file; otherwise the file is searched again.
CallerRecord FindCallerAgain(Door& door, ValidatorState& state, const std::string& callerName,
                             int64_t index) {
  std::optional<UserRecord> record = ReadUserStillNamed(state.files, index, callerName);
  CallerRecord caller =
      record ? CallerRecord{std::move(*record), index} : FindCallerOrEnd(door, state, callerName);
  state.recordIndex = caller.index;
  return caller;
}

// Offers a random password. The caller has been told to copy it down: from then on it is the
// account's, even when the call ends at the next question, so it is written at once. Returns the
// caller's record number: index, or where the caller was found again to take the password.
int64_t OfferRandomPassword(Door& door, ValidatorState& state, const std::string& callerName,
                            int64_t index, const LogLine& log) {
  const std::string password = GeneratePassword(door.platform.random);
  DoorFlushInput(door);
  if (!OfferPassword(door, password)) return index;
  CallerRecord caller = FindCallerAgain(door, state, callerName, index);
  const std::vector<uint8_t> read = caller.record.bytes;
  state.files.format->SetPassword(caller.record, password);
  state.recordChanged = WriteChangedRecord(state.files, caller.index, caller.record, read);
  log("User selected random password");
  return caller.index;
}

void ShowProcessing(Door& door, const std::string& callerName) {
  DoorClearScreen(door);
  DoorSetColor(door, 9);
  DoorWrite(door, "Vigilor(tm) is now active!", true);
  DoorSetColor(door, 9);
  DoorWrite(door, "", true);
  DoorWrite(door, "\xFE ");
  DoorSetColor(door, 14);
  DoorWrite(door, "Processing " + callerName + "'s application...", true);
}

// Takes the application's texts from the caller's record into the application; returns the
// record's own phone, which the duplicate search looks for whether or not the caller lives in
// the USA.
std::string TakeApplication(const HostFormat& format, const UserRecord& record,
                            Application& application) {
  ApplicationFields fields = format.ReadApplication(record);
  application.street = fields.street;
  application.birthDate = fields.birthDate;
  if (application.withinUsa) {
    application.phone = fields.phone;
    application.zipCode = fields.zipCode;
  }
  return fields.phone;
}

void JudgeAndShowScans(Door& door, Application& application, const LogLine& log) {
  const uint8_t failedScans = JudgeScans(application, door.platform.clock.Now().year);
  ShowScans(door, application.withinUsa, failedScans, log);
  if (failedScans != 0) application.scanFailed = true;
}

// The search's title is shown before it reads the file.
DuplicateSearch SearchAndShowDuplicates(Door& door, HostFiles& files, const std::string& ownName,
                                        const std::string& ownPhone, const LogLine& log) {
  SeekUserRecord(files, 0);
  // A record that is not a user (a template, a deleted account) has no phone of anyone's.
  const NextUserRecord next = [&files, &ownPhone](std::string* name, std::string* phone) {
    return NextRecordWithPhone(files, ownPhone, name, phone);
  };
  ShowDuplicateSearchTitle(door);
  // The record's own name: one found without regard to case is no other account.
  DuplicateSearch duplicates = FindDuplicatePhones(ownName, ownPhone, next);
  ShowDuplicateSearch(door, duplicates, log);
  return duplicates;
}

// Decides, writes, shows and logs the verdict, and has the BBS keep what changed.
void DecideAndKeep(Door& door, ValidatorState& state, const CallerRecord& caller,
                   const DuplicateSearch& duplicates, const Answers& answers, const LogLine& log) {
  const Verdict verdict = DecideApplication(state.application, duplicates.count, state.config);
  const AppliedVerdict applied = ApplyVerdict(door, state, verdict, caller.index);
  ShowVerdict(door, applied, LevelOf(state.host, verdict.level).description, log);
  if (applied.record)
    state.recordChanged |=
        WriteChangedRecord(state.files, caller.index, *applied.record, applied.read);
  if (applied.end == VerdictEnd::kAccepted && answers.savedEntry)
    AddToOwnBbsList(door, state, *answers.savedEntry, caller.index, caller.record.name);
  // Only a changed record is worth the BBS's reading it again.
  if (state.recordChanged) {
    state.recordChanged = false;
    KeepChangedRecord(door, state, caller.index, caller.record.name);
  }
  CloseHostFiles(state);
  DoorWrite(door, "", true);
  if (applied.end != VerdictEnd::kRejected) DoorSetColor(door, 5);
}

// The interview once the host files are open, step by step as the caller meets it.
void Interview(Door& door, ValidatorState& state, const std::string& callerName) {
  const LogLine log = [&state](std::string_view message) { AppendLogLine(state, message); };
  DoorClearScreen(door);
  const std::optional<CallerRecord> applicant = FindApplicant(door, state, callerName);
  if (!applicant) return;
  const int64_t index = OfferRandomPassword(door, state, callerName, applicant->index, log);
  const Answers answers = AskQuestions(door, state, log);
  ShowProcessing(door, callerName);
  const CallerRecord caller = FindCallerAgain(door, state, callerName, index);
  const std::string ownPhone =
      TakeApplication(*state.files.format, caller.record, state.application);
  JudgeAndShowScans(door, state.application, log);
  const DuplicateSearch duplicates =
      SearchAndShowDuplicates(door, state.files, caller.record.name, ownPhone, log);
  DecideAndKeep(door, state, caller, duplicates, answers, log);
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
  TrimSpaces(session.UserName);
  const std::string callerName = CutTo(session.UserName, kCallerNameCapacity);
  InstallEndedInterviewSteps(door, state, callerName);
  OpenHostFilesOrEnd(door, state);
  Interview(door, state, callerName);
}

}  // namespace talmo
