#include "validator/hostfiles.h"

#include <array>
#include <vector>

#include "doorkit/session/session.h"
#include "doorkit/terminal/door.h"
#include "doorkit/terminal/helpers.h"
#include "validator/current_host.h"
#include "validator/state.h"

namespace talmo {
namespace {

const HostFormat& FormatOf(const HostFiles& files) {
  return files.format ? *files.format : ClassicHostFormat();
}

int64_t RecordOffset(const HostFiles& files, int64_t n) {
  return n * static_cast<int64_t>(FormatOf(files).UserRecordSize());
}

// Records a search reads ahead at a time (about 100 KB of the classic layout).
constexpr int64_t kReadAheadRecords = 64;

bool ReadAheadHolds(const HostFiles& files, int64_t n) {
  return n >= files.readAheadFirst && n < files.readAheadFirst + files.readAheadCount;
}

void DropReadAhead(HostFiles& files) { files.readAheadCount = 0; }

// Reads the whole records from the position on, up to a block of them; a file that has no
// whole record there is a read past its end (error 100), as a single read of it would be.
void FillReadAhead(HostFiles& files) {
  const size_t size = FormatOf(files).UserRecordSize();
  files.readAhead.resize(size * kReadAheadRecords);
  files.readAheadFirst = files.userPosition;
  files.readAheadCount = 0;
  // A seek and a read in one call: the block is read where the records are.
  size_t filled = 0;
  int error = files.users.ReadAt(RecordOffset(files, files.userPosition), files.readAhead.data(),
                                 files.readAhead.size(), &filled);
  if (error == 0 && filled < size) error = kDiskReadError;
  if (error != 0) RunTimeError(error, "reading " + files.users.Describe());
  files.readAheadCount = static_cast<int64_t>(filled / size);
}

// The bytes of the record at the position, which then moves on; valid until the next read. size
// is the format's record size.
std::span<const uint8_t> NextRecordBytes(HostFiles& files, size_t size) {
  if (!ReadAheadHolds(files, files.userPosition)) FillReadAhead(files);
  const size_t at = static_cast<size_t>(files.userPosition - files.readAheadFirst) * size;
  ++files.userPosition;
  return std::span<const uint8_t>(files.readAhead.data() + at, size);
}

// Record n as the file holds it now: a seek and a read of that record alone.
std::vector<uint8_t> ReadRecordAt(HostFiles& files, int64_t n) {
  std::vector<uint8_t> bytes(FormatOf(files).UserRecordSize());
  int error = files.users.Seek(RecordOffset(files, n));
  if (error == 0) error = files.users.ReadExact(bytes.data(), bytes.size());
  if (error != 0) RunTimeError(error, "reading " + files.users.Describe());
  return bytes;
}

// The name and phone that the searches see of record n; false, with both empty, for a record
// that takes part in no search (a template, a deleted account).
bool SearchedTexts(const HostFormat& format, std::span<const uint8_t> bytes, int64_t n,
                   NameAndPhone* texts) {
  if (!format.Searchable(bytes, n)) {
    *texts = {};
    return false;
  }
  *texts = format.ReadNameAndPhone(bytes);
  return true;
}

// How a record that is not named exactly as the caller may still be the caller's, in the order
// tried.
enum CallerMatch : uint8_t { kNameAnyCase, kRealNameExactly, kRealNameAnyCase, kCallerMatches };

// Letters A to Z only: the BBS changes the case of no other character when it writes a name.
bool SameAnyCase(std::string_view a, std::string_view b) {
  const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// The records that fit one way: how many, and the first two (for the log line of a clash).
struct CallerCandidates {
  size_t count = 0;
  int64_t first = -1, second = -1;
  std::string firstName, secondName;

  void Add(int64_t n, std::string_view recordName) {
    if (count == 0) {
      first = n;
      firstName = recordName;
    } else if (count == 1) {
      second = n;
      secondName = recordName;
    }
    ++count;
  }
};

std::string DescribeClash(const CallerCandidates& fits, CallerMatch match) {
  const char* how = match == kNameAnyCase       ? "names without regard to case"
                    : match == kRealNameExactly ? "real names"
                                                : "real names without regard to case";
  std::string line = std::to_string(fits.count) + " accounts have the caller's name as their " +
                     how + ": ^4" + fits.firstName + "^3 (record " + std::to_string(fits.first) +
                     ") and ^4" + fits.secondName + "^3 (record " + std::to_string(fits.second) +
                     ")";
  if (fits.count > 2) line += " among others";
  return line + "; none is taken for the caller";
}

}  // namespace

void PauseForCaller(Door& door, int milliseconds) {
  // What was written before the pause reaches the caller before it, not after.
  CommFlush(door);
  WaitMilliseconds(door, milliseconds);
  CheckSignals(door);
}

HostProblem LoadHostConfig(Door& door, ValidatorState& state) {
  // The name as the BBS writes it, so that it is found as given before any directory listing.
  const std::string name = state.config.renegadeDir + "RENEGADE.DAT";
  DosFile file;
  // The door only reads this file, so read access is enough whichever sharing is in force.
  int error = OpenFileShared(door, file, name, kModeReadDenyNone, 0);
  const int64_t size = error == kDosOk ? file.SizeAtOpen() : 0;
  const HostFormat& format = HostFormatForConfigSize(size);
  std::vector<uint8_t> block(format.ConfigBlockSize());
  size_t got = 0;
  if (error == kDosOk) error = file.ReadAt(0, block.data(), block.size(), &got);
  // A file shorter than its layout's block is unreadable, as a short read of it always was.
  if (error == kDosOk && got != block.size()) error = kDiskReadError;
  int closeError = file.Close();
  if (error == kDosOk) error = closeError;
  if (error != kDosOk) return {HostFailure::kConfigUnreadable, error, name, {}, {}};
  format.DecodeConfig(block, state.host);
  state.host.format = &format;
  return format.KeepsOwnFiles() ? LoadCurrentHostFiles(door, state) : HostProblem{};
}

void KeepChangedRecord(Door& door, ValidatorState& state, int64_t userNumber,
                       const std::string& userName) {
  if (state.host.format && state.host.format->KeepsOwnFiles())
    MakeVerdictStick(door, state, userNumber, userName);
}

void AddToOwnBbsList(Door& door, ValidatorState& state, const BbsListEntry& entry,
                     int64_t userNumber, const std::string& sysopName) {
  if (state.host.format && state.host.format->KeepsOwnFiles())
    AddToCurrentBbsList(door, state, entry, userNumber, sysopName);
}

HostProblem OpenHostFiles(Door& door, ValidatorState& state) {
  HostFiles& files = state.files;
  HostProblem problem;
  const std::string usersName = JoinDosPath(state.host.dataDir, "USERS.DAT");
  const bool usersMissing = !FileExists(door, usersName);
  if (usersMissing) problem.missing.push_back(usersName);
  const std::string logName = JoinDosPath(state.host.logDir, "SYSOP.LOG");
  const bool logMissing = !FileExists(door, logName);
  if (logMissing) problem.missing.push_back(logName);

  files.format = state.host.format ? state.host.format : &ClassicHostFormat();
  files.userPosition = 0;
  // Nothing read in an earlier interview stands for the file as it is now.
  DropReadAhead(files);
  int error = usersMissing
                  ? kFileNotFound
                  : OpenFileShared(door, files.users, usersName, kModeReadWriteDenyNone, 0);
  if (error != kDosOk) {
    problem.failure = HostFailure::kUsersUnopenable;
    problem.error = error;
    problem.dosPath = usersName;
    problem.refusal = files.users.Refusal();
    return problem;
  }
  error = logMissing ? kFileNotFound
                     : OpenFileShared(door, files.log, logName, kModeReadWriteDenyNone, 0);
  if (error == kDosOk) error = PositionForAppend(files.log);
  if (error == kDosOk) error = files.log.AppendAtEnd();
  if (error != kDosOk) {
    files.users.Close();
    problem.failure = HostFailure::kLogUnopenable;
    problem.error = error;
    problem.dosPath = logName;
    problem.refusal = files.log.Refusal();
    return problem;
  }
  return problem;
}

void CloseHostFiles(ValidatorState& state) {
  HostFiles& files = state.files;
  if (int error = files.users.Close()) RunTimeError(error, "closing " + files.users.Describe());
  if (int error = files.log.Close()) RunTimeError(error, "closing " + files.log.Describe());
}

int64_t UserRecordCount(HostFiles& files) {
  int64_t size = 0;
  if (int error = files.users.SeekEnd(&size))
    RunTimeError(error, "seeking in " + files.users.Describe());
  return size / static_cast<int64_t>(FormatOf(files).UserRecordSize());
}

bool UserFileAtEnd(HostFiles& files) {
  if (ReadAheadHolds(files, files.userPosition)) return false;
  return files.userPosition >= UserRecordCount(files);
}

void SeekUserRecord(HostFiles& files, int64_t n) {
  if (n < files.userPosition) DropReadAhead(files);
  files.userPosition = n;
}

UserRecord ReadUserRecord(HostFiles& files) {
  UserRecord record = FormatOf(files).DecodeUser(ReadRecordAt(files, files.userPosition));
  ++files.userPosition;
  return record;
}

void WriteUserRecord(HostFiles& files, const UserRecord& record) {
  DropReadAhead(files);
  std::vector<uint8_t> bytes = FormatOf(files).EncodeUser(record);
  int error = files.users.Seek(RecordOffset(files, files.userPosition));
  if (error == 0) error = files.users.Write(bytes.data(), bytes.size());
  if (error != 0) RunTimeError(error, "writing " + files.users.Describe());
  ++files.userPosition;
}

std::optional<UserRecord> FindUserByName(HostFiles& files, std::string_view name, int64_t* index,
                                         std::string* clash) {
  if (clash) clash->clear();
  const int64_t count = UserRecordCount(files);
  const HostFormat& format = FormatOf(files);
  SeekUserRecord(files, 0);
  std::array<CallerCandidates, kCallerMatches> candidates;
  for (int64_t n = 0; n < count; ++n) {
    // Views into the read-ahead: no record but the caller's is copied.
    std::span<const uint8_t> bytes = NextRecordBytes(files, format.UserRecordSize());
    NameAndPhone texts;
    if (!SearchedTexts(format, bytes, n, &texts)) continue;
    if (texts.name == name) {
      *index = n;
      return format.DecodeUser(bytes);
    }
    // An empty name is no one's, whatever a record leaves empty.
    if (name.empty()) continue;
    const std::string_view realName = format.ReadRealName(bytes);
    if (SameAnyCase(texts.name, name)) candidates[kNameAnyCase].Add(n, texts.name);
    if (realName == name)
      candidates[kRealNameExactly].Add(n, texts.name);
    else if (SameAnyCase(realName, name))
      candidates[kRealNameAnyCase].Add(n, texts.name);
  }
  for (size_t match = 0; match < kCallerMatches; ++match) {
    const CallerCandidates& fits = candidates[match];
    if (fits.count == 0) continue;
    if (fits.count > 1) {
      if (clash) *clash = DescribeClash(fits, static_cast<CallerMatch>(match));
      return std::nullopt;
    }
    *index = fits.first;
    return format.DecodeUser(ReadRecordAt(files, fits.first));
  }
  return std::nullopt;
}

std::optional<UserRecord> ReadUserStillNamed(HostFiles& files, int64_t index,
                                             std::string_view name) {
  if (name.empty() || index < 0 || index >= UserRecordCount(files)) return std::nullopt;
  const HostFormat& format = FormatOf(files);
  const std::vector<uint8_t> bytes = ReadRecordAt(files, index);
  NameAndPhone texts;
  if (!SearchedTexts(format, bytes, index, &texts) || texts.name != name) return std::nullopt;
  return format.DecodeUser(bytes);
}

bool NextRecordWithPhone(HostFiles& files, std::string_view phone, std::string* name,
                         std::string* recordPhone) {
  const HostFormat& format = FormatOf(files);
  const int64_t count = UserRecordCount(files);
  while (files.userPosition < count) {
    const int64_t n = files.userPosition;
    std::span<const uint8_t> bytes = NextRecordBytes(files, format.UserRecordSize());
    NameAndPhone texts;
    SearchedTexts(format, bytes, n, &texts);
    if (texts.phone != phone) continue;
    name->assign(texts.name);
    recordPhone->assign(texts.phone);
    return true;
  }
  return false;
}

void AppendLogLine(ValidatorState& state, std::string_view message) {
  std::string line = " ^7\xFE ^3";
  line += message;
  line += "\r\n";
  DosFile& log = state.files.log;
  // A line that does not fit on the disk leaves nothing, so the next line starts on its own.
  if (int error = log.WriteWhole(line)) RunTimeError(error, "writing " + log.Describe());
}

}  // namespace talmo
