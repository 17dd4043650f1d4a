#include "validator/bbslist.h"

#include "console/strcase.h"
#include "doorkit/terminal/door.h"
#include "doorkit/terminal/helpers.h"
#include "platform/dos_error.h"
#include "validator/current_records.h"
#include "validator/hostbytes.h"
#include "validator/hostfiles.h"

namespace talmo {
namespace {

// Field offsets and capacities of the record.

constexpr std::string_view kNoComment = "No Comment.";
// The longest answer the form keeps while it runs.
constexpr size_t kLongestAnswer = 255;

char ReadUpperKey(Door& door) {
  return static_cast<char>(
      UpperChar(door.console.chars, static_cast<unsigned char>(DoorReadKey(door))));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A question of the form: the label in cyan, the answer in light grey.
void Prompt(Door& door, std::string_view label) {
  DoorSetColor(door, 3);
  DoorWrite(door, label);
  DoorSetColor(door, 7);
}

// Exactly ten digits, shown as [###] ###-####; a caller outside the USA types a line instead.
void EnterNumber(Door& door, bool withinUsa, std::string& number) {
  number.clear();
  if (!withinUsa) {
    DoorReadLine(door, number);
    return;
  }
  DoorWrite(door, "[");
  DoorSetColor(door, 14);
  while (number.size() < 10) {
    char key = ReadUpperKey(door);
    if (!IsDigit(key)) continue;
    number += key;
    DoorSetColor(door, 14);
    DoorWrite(door, std::string(1, key));
    if (number.size() == 3) {
      DoorSetColor(door, 7);
      DoorWrite(door, "] ");
    } else if (number.size() == 6) {
      DoorSetColor(door, 7);
      DoorWrite(door, "-");
    }
  }
}

// Digits until Enter; every other key is ignored. Like every answer of the form it holds at most
// 255 characters: a caller typing digits for ever would otherwise grow it without end.
void EnterBaud(Door& door, std::string& baud) {
  baud.clear();
  for (;;) {
    char key = ReadUpperKey(door);
    if (key == '\r') return;
    if (!IsDigit(key) || baud.size() >= kLongestAnswer) continue;
    baud += key;
    DoorWrite(door, std::string(1, key));
  }
}

void ReadAtLeast(Door& door, std::string& answer, size_t minimum) {
  do DoorReadLine(door, answer);
  while (answer.size() < minimum);
}

void EnterFeatures(Door& door, std::string& features) {
  DoorSetColor(door, 3);
  DoorWrite(door, "Special Features of your BBS [75]: ", true);
  DoorSetColor(door, 7);
  DoorReadLine(door, features);
  if (features.size() < 3) features = kNoComment;
}

void ShowBanner(Door& door) {
  const std::string indent(28, ' ');
  DoorSetColor(door, 15);
  DoorWrite(door, indent + std::string(25, '\xDC'), true);
  DoorSetColor(door, 1, 0);
  DoorWrite(door, indent);
  DoorSetBackground(door, 7);
  DoorWrite(door, " Renegade BBS List Entry ");
  DoorSetBackground(door, 0);
  DoorWrite(door, " ", true);
  DoorSetColor(door, 8);
  DoorWrite(door, indent + std::string(25, '\xDF'), true);
}

void FillForm(Door& door, bool withinUsa, BbsListForm& form) {
  DoorSetColor(door, 3);
  do {
    DoorWrite(door, "", true);
    DoorWrite(door, "Name of BBS [40]: ");
    DoorSetColor(door, 7);
    DoorReadLine(door, form.name);
  } while (form.name.size() < 4);

  DoorWrite(door, "", true);
  Prompt(door, "BBS Number [12]: ");
  EnterNumber(door, withinUsa, form.number);
  DoorWrite(door, "", true);

  do {
    DoorWrite(door, "", true);
    Prompt(door, "BBS Software [8]: ");
    DoorReadLine(door, form.software);
  } while (form.software.size() < 4);

  DoorWrite(door, "", true);
  Prompt(door, "Max. Baud rate [5]: ");
  EnterBaud(door, form.maxBaud);

  DoorWrite(door, "", true);
  DoorWrite(door, "", true);
  EnterFeatures(door, form.features);
}

void ShowReview(Door& door, const BbsListForm& form) {
  const std::pair<std::string_view, const std::string&> lines[] = {
      {"[1] BBS Name: ", form.name},
      {"[2] BBS Number: ", form.number},
      {"[3] BBS Software: ", form.software},
      {"[4] Max Baud Rate: ", form.maxBaud},
      {"[5] Special Features: ", form.features},
  };
  DoorClearScreen(door);
  for (const auto& [label, value] : lines) {
    DoorSetColor(door, 3);
    DoorWrite(door, label);
    DoorSetColor(door, 15);
    DoorWrite(door, value, true);
  }
  DoorWrite(door, "", true);
  DoorSetColor(door, 11);
  DoorSetBackground(door, 0);
  DoorWrite(door, "Choice [1-5, A=Abort, S=Save]: ");
}

// Shows the answers until the caller saves ('S') or aborts ('A'), correcting one per choice.
char ReviewForm(Door& door, bool withinUsa, BbsListForm& form) {
  for (;;) {
    ShowReview(door, form);
    char choice = ReadUpperKey(door);
    switch (choice) {
      case 'A':
      case 'S':
        return choice;
      case '1':
        DoorWrite(door, "", true);
        DoorSetColor(door, 3);
        DoorWrite(door, "", true);
        Prompt(door, "Name of BBS [40]: ");
        DoorReadLine(door, form.name);
        break;
      case '2':
        DoorSetColor(door, 3);
        DoorWrite(door, "", true);
        Prompt(door, "BBS Number [12]: ");
        EnterNumber(door, withinUsa, form.number);
        break;
      case '3':
        DoorWrite(door, "", true);
        Prompt(door, "BBS Software [8]: ");
        ReadAtLeast(door, form.software, 4);
        break;
      case '4':
        DoorWrite(door, "", true);
        Prompt(door, "Max. Baud rate [5]: ");
        EnterBaud(door, form.maxBaud);
        break;
      case '5':
        DoorWrite(door, "", true);
        EnterFeatures(door, form.features);
        break;
      default:
        break;
    }
  }
}

}  // namespace

BbsListEntry BuildBbsListEntry(const CharClasses& chars, const BbsListForm& form) {
  BbsListEntry entry;
  entry.bbsName = CutTo(form.name, bbsbase_record::kName.capacity);
  entry.bbsNumber = CutTo(form.number, bbsbase_record::kNumber.capacity);
  entry.software = CutTo(UpperStr(chars, form.software), bbsbase_record::kSoftware.capacity);
  entry.maxBaud = CutTo(form.maxBaud, bbsbase_record::kMaxBaud.capacity);
  entry.features = CutTo(ProperStr(chars, form.features), bbsbase_record::kFeatures.capacity);
  return entry;
}

std::array<uint8_t, kBbsListEntrySize> EncodeBbsListEntry(const BbsListEntry& entry) {
  std::array<uint8_t, kBbsListEntrySize> bytes{};
  hostbytes::WriteCounted(bytes, bbsbase_record::kName, entry.bbsName);
  hostbytes::WriteCounted(bytes, bbsbase_record::kNumber, entry.bbsNumber);
  hostbytes::WriteCounted(bytes, bbsbase_record::kSoftware, entry.software);
  hostbytes::WriteCounted(bytes, bbsbase_record::kMaxBaud, entry.maxBaud);
  hostbytes::WriteCounted(bytes, bbsbase_record::kFeatures, entry.features);
  return bytes;
}

Result AppendBbsListEntry(Door& door, const BbsListFile& file, const BbsListEntry& entry) {
  DosFile list(*file.sys);
  int error = OpenFileShared(door, list, file.name, kModeReadWriteDenyNone, 0);
  if (error == kFileNotFound || error == kPathNotFound) {
    // Created only if still missing: another node may have made it, with its record, meanwhile.
    error = list.Open(door.platform.env, file.name, FileAccess::kReadWrite,
                      FileCreation::kOpenOrCreate);
    if (error != kDosOk) RunTimeError(error, "creating " + list.Describe());
  } else if (error != kDosOk) {
    // The list belongs to the host BBS: one that exists is never created anew over its records.
    return Result::Failure("error " + std::to_string(error) + " opening " + list.Describe());
  }
  int64_t size = list.Size();
  if (size < 0) RunTimeError(5, "reading the size of " + list.Describe());
  // A partial record at the end is no record: it goes, and the new one goes where it started.
  int64_t end = size / int64_t{kBbsListEntrySize} * int64_t{kBbsListEntrySize};
  std::array<uint8_t, kBbsListEntrySize> bytes = EncodeBbsListEntry(entry);
  if (end != size && (error = list.Truncate(end)) != kDosOk)
    RunTimeError(error, "writing " + list.Describe());
  // The new record goes to the end as it is when written, so that nodes saving at the same
  // moment never write over each other's records.
  if ((error = list.AppendAtEnd()) != kDosOk) RunTimeError(error, "seeking in " + list.Describe());
  // In one call, and taken back when the disk cuts it short, as a log line is: the list holds
  // whole records or nothing of this one.
  if ((error = list.WriteWhole(
           std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) != kDosOk)
    RunTimeError(error, "writing " + list.Describe());
  if ((error = list.Close()) != kDosOk) RunTimeError(error, "closing " + list.Describe());
  return Result::Ok();
}

bool EnterBbsListEntry(Door& door, bool withinUsa, const LogLine& log, const BbsListFile& file,
                       BbsListEntry* saved) {
  DoorClearScreen(door);
  DoorWrite(door, "", true);
  ShowBanner(door);

  BbsListForm form;
  FillForm(door, withinUsa, form);
  char choice = ReviewForm(door, withinUsa, form);

  DoorWrite(door, "", true);
  if (choice == 'A') {
    DoorSetColor(door, 12);
    DoorWrite(door, "Record aborted...");
    PauseForCaller(door, 300);
    return false;
  }
  DoorSetColor(door, 10);
  DoorWrite(door, "Saving record...");
  PauseForCaller(door, 300);

  const BbsListEntry entry = BuildBbsListEntry(door.console.chars, form);
  const Result appended = AppendBbsListEntry(door, file, entry);
  if (appended) {
    if (saved) *saved = entry;
    return true;
  }
  DoorWrite(door, "", true);
  DoorSetColor(door, 12);
  DoorWrite(door, "Your BBS entry could not be saved; please tell the SysOp.", true);
  log("Could not save the BBS list entry: " + appended.message());
  return false;
}

}  // namespace talmo
