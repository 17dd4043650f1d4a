#include "validator/current_host.h"

#include <vector>

#include "doorkit/terminal/door.h"
#include "doorkit/terminal/helpers.h"
#include "doorkit/terminal/input.h"
#include "platform/dospath.h"
#include "platform/file_lock.h"
#include "validator/current_records.h"
#include "validator/state.h"

namespace talmo {
namespace {

constexpr size_t kDescriptionWidth = 60;

std::string InDataPath(const ValidatorState& state, std::string_view file) {
  return JoinDosPath(state.host.dataDir, file);
}

// What is read of the BBS's files, far past what a real one holds, so that a file grown without
// end (or one put there to fill the door's memory) is refused instead of read.
constexpr int64_t kLevelsMost = 64 * 1024;         // 26 levels take 3,484 bytes
constexpr int64_t kNodesMost = 1024 * 1024;        // 4,599 nodes of 228 bytes
constexpr int64_t kBbsListMost = 4 * 1024 * 1024;  // 7,049 entries of 595 bytes

// What ReadFile found: the DOS error of opening or reading the file, and whether it was longer
// than it may be (and so left unread).
struct FileRead {
  int error = kDosOk;
  bool tooLarge = false;
};

// The whole file, unless it holds more than most bytes.
FileRead ReadFile(Door& door, const std::string& name, int mode, int64_t most, DosFile& file,
                  std::vector<uint8_t>* bytes) {
  if (int error = OpenFileShared(door, file, name, mode, 0)) return {error};
  int64_t size = file.Size();
  if (size < 0) return {kDiskReadError};
  if (size > most) return {kDosOk, true};
  bytes->resize(static_cast<size_t>(size));
  if (size > 0) {
    if (int error = file.Seek(0)) return {error};
    if (int error = file.ReadExact(bytes->data(), bytes->size())) return {error};
  }
  return {};
}

// Features of up to 75 characters over the two 60-character description lines, broken at the
// last blank that lets the first line hold its words.
void SplitFeatures(const std::string& features, std::string* first, std::string* second) {
  if (features.size() <= kDescriptionWidth) {
    *first = features;
    second->clear();
    return;
  }
  size_t cut = features.rfind(' ', kDescriptionWidth);
  if (cut == std::string::npos || cut == 0) cut = kDescriptionWidth;
  *first = features.substr(0, cut);
  size_t rest = features.find_first_not_of(' ', cut);
  *second = rest == std::string::npos ? "" : features.substr(rest);
}

// How long a door waits while a door on another node changes BBSLIST.DAT (about ten seconds):
// each holds the lock for one read, write and rename of a list of a few hundred entries.
constexpr uint32_t kBbsListLockTicks = 182;

void ListNotOpened(ValidatorState& state, int error) {
  AppendLogLine(state, "BBSLIST.DAT could not be opened (DOS error " + std::to_string(error) +
                           "): the entry is only in BBSBASE.DAT");
}

// Takes the lock (on BBSLIST.LCK beside the list) that doors on other nodes take before they
// change BBSLIST.DAT, trying again each tick while one of them holds it. False, with the reason
// logged, when the door gives up: the lock file cannot be opened or locked, the wait ran out,
// or the caller left meanwhile.
bool LockBbsList(Door& door, ValidatorState& state, FileLock& lock) {
  const uint32_t giveUpTick = TickCount(door) + kBbsListLockTicks;
  // Those who may write the list may take its lock, and no one else.
  LockFileAccess access;
  {
    DosFile list;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    if (list.Open(door.platform.env, InDataPath(state, "BBSLIST.DAT"), FileAccess::kRead) ==
            kDosOk &&
        list.Ownership(&owner, &group, &mode))
      access = WritersOnly(mode, group, owner);
  }
  // What the caller was sent reaches them before the wait, not after it.
  CommFlush(door);
  for (;;) {
    int error = 0;
    LockOutcome outcome =
        lock.TryLock(door.platform.env, InDataPath(state, "BBSLIST.LCK"), access, &error);
    if (outcome == LockOutcome::kTaken) return true;
    // Without the lock, doors saving at the same moment would lose each other's entries.
    if (outcome == LockOutcome::kCannotOpen || outcome == LockOutcome::kUnavailable) {
      AppendLogLine(state, "BBSLIST.DAT could not be locked against other nodes (DOS error " +
                               std::to_string(error) + ", " + lock.Reason() +
                               "): the entry is only in BBSBASE.DAT, the list is unchanged");
      return false;
    }
    CheckSignals(door);
    if (!CarrierPresent(door)) {
      AppendLogLine(state,
                    "The caller left while another node was changing BBSLIST.DAT: the entry is "
                    "only in BBSBASE.DAT, the list is unchanged");
      return false;
    }
    if (TickCount(door) >= giveUpTick) {
      AppendLogLine(state,
                    "Another node kept BBSLIST.DAT busy: the entry is only in BBSBASE.DAT, the "
                    "list is unchanged");
      return false;
    }
    // Only the next tick or a signal ends the pause: keys that the caller types meanwhile are
    // for the next prompt, and would otherwise end every pause at once.
    WaitSet next;
    next.deadlineMicros = MicrosAtTick(door, TickCount(door) + 1);
    door.platform.waiter.Wait(next);
  }
}

// The whole list through its open; 0 or the DOS error. A list too long to be one cannot be
// read, as one the host will not let the door read.
int ReadList(DosFile& list, std::vector<uint8_t>* bytes) {
  int64_t size = list.Size();
  if (size < 0 || size > kBbsListMost) return kDiskReadError;
  bytes->resize(static_cast<size_t>(size));
  size_t got = 0;
  if (int error = list.ReadAt(0, bytes->data(), bytes->size(), &got)) return error;
  bytes->resize(got);
  return kDosOk;
}

// Writes the new list over the old one's bytes, through the open that read it.
int WriteInPlace(DosFile& list, const std::vector<uint8_t>& updated) {
  int error = list.Seek(0);
  if (error == kDosOk) error = list.Write(updated.data(), updated.size());
  if (error == kDosOk) error = list.Truncate(static_cast<int64_t>(updated.size()));
  if (error == kDosOk) error = list.Sync();
  return error;
}

// Replaces the list by a new file renamed over it, so that a reader (the BBS, which takes no
// lock) sees the old list or the new one, never a part of each. The new file takes the old one's
// owner, group and mode, so that the BBS can still write it. *inPlace is set, with nothing left
// behind, where the door may not give the new file that owner or group.
int ReplaceByRename(Door& door, ValidatorState& state, DosFile& list,
                    const std::vector<uint8_t>& updated, bool* inPlace) {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  const bool existed = list.IsOpen();
  if (existed && !list.Ownership(&owner, &group, &mode)) return kDiskReadError;
  DosFile temporary;
  std::string temporaryName;
  // A name of its own, so that the list another door is writing is never truncated.
  int error =
      CreateFileOfItsOwn(door, InDataPath(state, ""), "BBS", "NEW", temporary, &temporaryName);
  if (error != kDosOk) return error;
  // Held until the rename, so that no door takes the file for one a dead door left.
  temporary.TryWriteLock();
  if (existed && temporary.SetOwnership(owner, group, mode) != kDosOk) {
    EraseHostFile(temporary.HostPath());
    *inPlace = true;
    return kDosOk;
  }
  error = temporary.Write(updated.data(), updated.size());
  if (error == kDosOk) error = temporary.Sync();
  if (error == kDosOk) error = SyncDirectoryOf(temporary.HostPath());
  const std::string listPath =
      ResolveDosPath(door.platform.env, InDataPath(state, "BBSLIST.DAT")).hostPath;
  if (error == kDosOk) error = RenameHostFile(temporary.HostPath(), listPath);
  if (error != kDosOk) EraseHostFile(temporary.HostPath());
  if (error == kDosOk) error = SyncDirectoryOf(listPath);
  int closeError = temporary.Close();
  return error != kDosOk ? error : closeError;
}

}  // namespace

int32_t RenegadeNow(Clock& clock) {
  LocalDateTime now = clock.Now();
  return RenegadeSeconds(now.year, now.month, now.day, now.hour, now.minute, now.second);
}

HostProblem LoadCurrentHostFiles(Door& door, ValidatorState& state) {
  const std::string levelsName = InDataPath(state, "VALIDATE.DAT");
  DosFile file;
  std::vector<uint8_t> bytes;
  const FileRead read = ReadFile(door, levelsName, kModeReadDenyNone, kLevelsMost, file, &bytes);
  file.Close();
  if (read.error != kDosOk) return {HostFailure::kLevelsUnreadable, read.error, levelsName, {}, {}};
  if (read.tooLarge || bytes.size() % kCurrentLevelSize != 0)
    return {HostFailure::kLevelsDamaged, kDosOk, levelsName, {}, {}};
  state.host.currentLevels = DecodeCurrentLevels(bytes);
  for (const CurrentLevel& level : state.host.currentLevels) {
    if (level.key < 'A' || level.key > 'Z') continue;
    // Only the name is taken: the interview shows and logs it; the level itself is applied
    // from VALIDATE.DAT.
    state.host.levels[static_cast<size_t>(level.key - 'A')].description = level.description;
  }

  // A missing USERS.DAT is told when the interview opens it; a damaged one is told here.
  const std::string usersName = InDataPath(state, "USERS.DAT");
  DosFile users;
  if (OpenFileShared(door, users, usersName, kModeReadDenyNone, 0) == kDosOk) {
    int64_t size = users.Size();
    users.Close();
    if (size >= 0 && size % static_cast<int64_t>(kCurrentUserSize) != 0)
      return {HostFailure::kUsersDamaged, kDosOk, usersName, {}, {}};
  }
  // Only the node's re-read request makes the BBS keep the door's change, and only MultiNode
  // has nodes to ask.
  if (!state.host.current.multiNode)
    return {HostFailure::kMultiNodeOff, kDosOk, state.config.renegadeDir + "RENEGADE.DAT", {}, {}};
  return {};
}

void MakeVerdictStick(Door& door, ValidatorState& state, int64_t userNumber,
                      const std::string& userName) {
  // MultiNode is on: the door ends before any question where it is off.
  const std::string nodesName = InDataPath(state, "MULTNODE.DAT");
  DosFile file;
  std::vector<uint8_t> nodes;
  const FileRead read = ReadFile(door, nodesName, kModeReadWriteDenyNone, kNodesMost, file, &nodes);
  if (read.error != kDosOk || read.tooLarge) {
    AppendLogLine(state,
                  "MULTNODE.DAT could not be opened: the BBS may overwrite this change "
                  "when the caller logs off");
    return;
  }
  std::optional<size_t> node =
      userNumber >= 0 && userNumber <= 0xFFFF
          ? FindNodeOfUser(nodes, static_cast<uint16_t>(userNumber), userName)
          : std::nullopt;
  if (!node) {
    AppendLogLine(state,
                  "No node of MULTNODE.DAT holds this caller: the BBS may overwrite this "
                  "change when the caller logs off");
    return;
  }
  // Only the status byte is written, so a node that changes its other fields meanwhile keeps
  // them.
  const int64_t at = static_cast<int64_t>(*node * kCurrentNodeSize + kNodeStatus);
  uint8_t status = nodes[*node * kCurrentNodeSize + kNodeStatus] | kNodeRereadMask;
  int error = file.Seek(at);
  if (error == kDosOk) error = file.Write(&status, 1);
  int closeError = file.Close();
  if (error == kDosOk) error = closeError;
  if (error != kDosOk) RunTimeError(error, "writing " + file.Describe());
  AppendLogLine(state,
                "Node " + std::to_string(*node + 1) + " asked to re-read the caller's record");
}

void AddToCurrentBbsList(Door& door, ValidatorState& state, const BbsListEntry& entry,
                         int64_t userNumber, const std::string& sysopName) {
  // Doors on several nodes change the list one at a time, each reading it only once it holds
  // the lock. The BBS itself takes no lock: an entry that it adds at the same moment as a door
  // can still be lost.
  FileLock lock;
  if (!LockBbsList(door, state, lock)) return;
  // Under the lock every new list that a living door writes is locked by it: any other was
  // left by a door that died while it saved.
  EraseAbandonedFiles(ResolveDosPath(door.platform.env, state.host.dataDir).hostPath, "BBS", "NEW");
  // Opened for writing although only read until the new list is ready: a list the BBS could
  // not write is left alone.
  DosFile listFile;
  std::vector<uint8_t> list;
  int openError = listFile.Open(door.platform.env, InDataPath(state, "BBSLIST.DAT"),
                                FileAccess::kReadWrite, FileCreation::kOpenExisting);
  if (openError == kDosOk) openError = ReadList(listFile, &list);
  const bool missing = openError == kFileNotFound;
  if (openError != kDosOk && !missing) {
    lock.ReleaseAndErase();
    ListNotOpened(state, openError);
    return;
  }
  CurrentBbsListEntry added;
  added.userId = static_cast<int32_t>(userNumber);
  added.bbsName = entry.bbsName;
  added.sysopName = sysopName;
  added.phone = entry.bbsNumber;
  added.software = entry.software;
  added.speed = entry.maxBaud;
  SplitFeatures(entry.features, &added.description1, &added.description2);
  added.dateAdded = RenegadeNow(door.platform.clock);
  std::vector<uint8_t> updated = AddToBbsList(list, added);

  // A list reached through the SysOp's link (one shared between BBSes, say) is written where
  // the link leads, and the link stays; a list of several names (hard links) likewise, so that
  // every name keeps the new list.
  bool inPlace =
      !missing && (listFile.OpenedPath() != listFile.HostPath() || listFile.HasOtherNames());
  int error = inPlace ? 0 : ReplaceByRename(door, state, listFile, updated, &inPlace);
  if (error == kDosOk && inPlace) error = WriteInPlace(listFile, updated);
  listFile.Close();
  lock.ReleaseAndErase();
  if (error != kDosOk) {
    AppendLogLine(state, "BBSLIST.DAT could not be rewritten (DOS error " + std::to_string(error) +
                             "): the list is unchanged");
    return;
  }
  // The name as the list keeps it.
  AppendLogLine(state,
                "Added ^4" + CutTo(entry.bbsName, kCurrentBbsNameCap) + "^3 to the BBS list");
}

}  // namespace talmo
