// The host BBS's files as the door opens them: RENEGADE.DAT read once at start-up, USERS.DAT
// (records read and rewritten in place) and SYSOP.LOG (lines appended) open for one interview.
// Record layouts live in hostformat.h; this module only moves whole records and log lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfile.h"
#include "validator/host_problem.h"
#include "validator/hostformat.h"

namespace talmo {

struct BbsListEntry;
struct Door;
struct ValidatorState;

// USERS.DAT and SYSOP.LOG while an interview has them open.
struct HostFiles {
  DosFile users;
  DosFile log;
  const HostFormat* format = nullptr;
  // The record number that the next read or write of USERS.DAT reaches.
  int64_t userPosition = 0;
  // Records read ahead while the file is read forward (the searches), so that a search costs a
  // read per block rather than a seek and a read per record. Only the searches use them (a
  // record read in order to be rewritten is always read afresh); a write, a move back to an
  // earlier record or a new opening of the file drops them.
  std::vector<uint8_t> readAhead;
  int64_t readAheadFirst = 0;
  int64_t readAheadCount = 0;
};

// Reads RENEGADE.DAT from renegadeDir, and the files of its layout that the door needs from
// the start; the problem, when one could not be used. Shows nothing.
HostProblem LoadHostConfig(Door& door, ValidatorState& state);

// Opens USERS.DAT at record 0 and SYSOP.LOG for appending; the problem, with the files found
// missing, when either could not be opened. Shows nothing.
HostProblem OpenHostFiles(Door& door, ValidatorState& state);

// Where the layout's BBS keeps files of its own: makes it keep a change of the caller's record
// (record userNumber, of userName), which it might otherwise overwrite at log-off.
void KeepChangedRecord(Door& door, ValidatorState& state, int64_t userNumber,
                       const std::string& userName);
// Where the layout's BBS keeps files of its own: adds a saved visiting SysOp's entry to its list
// of boards.
void AddToOwnBbsList(Door& door, ValidatorState& state, const BbsListEntry& entry,
                     int64_t userNumber, const std::string& sysopName);

// Closes both files (pending log lines are already written).
void CloseHostFiles(ValidatorState& state);

// Record access on the open USERS.DAT; a failing read, seek or write ends the run with the
// run-time error report.

// Whole records in the file; a partial last record does not count.
int64_t UserRecordCount(HostFiles& files);
// True when the position is at or past the last whole record.
bool UserFileAtEnd(HostFiles& files);
// Moves the position to record n.
void SeekUserRecord(HostFiles& files, int64_t n);
// Reads the record at the position afresh from the file (never from the searches' read-ahead,
// since another node may have changed it), which then moves to the next record.
UserRecord ReadUserRecord(HostFiles& files);
// Writes the record at the position (only its changed fields differ from what was read), which
// then moves to the next record.
void WriteUserRecord(HostFiles& files, const UserRecord& record);

// The caller's record; index gets its record number. The first record, from record 0, whose
// name equals name exactly (case counts) is the caller, and only the records up to it are read.
// Failing that (a BBS writes the name into its drop files in a case of its own), the one record
// whose name equals it without regard to case, then the one whose real name equals it exactly,
// then without regard to case. Where more than one record fits at the first of these that any
// fits, no one is the caller and *clash (when given) names them; it is empty otherwise.
std::optional<UserRecord> FindUserByName(HostFiles& files, std::string_view name, int64_t* index,
                                         std::string* clash = nullptr);

// Record index read afresh where it still is an account named name exactly (case counts); none
// where the file no longer holds it there (shortened, the record deleted or given to another).
std::optional<UserRecord> ReadUserStillNamed(HostFiles& files, int64_t index,
                                             std::string_view name);

// Reads, from the position on, the next record whose phone is phone into name and recordPhone,
// and moves the position past it; false at the end of the file. A record that takes part in no
// search (a template, a deleted account) has an empty phone. The records are read as the file
// holds them now, records appended since the caller search included.
bool NextRecordWithPhone(HostFiles& files, std::string_view phone, std::string* name,
                         std::string* recordPhone);

// Appends " ^7", 0xFE, " ^3", the message and CR LF to SYSOP.LOG and writes it out at once, so
// that a lost carrier or a signal later in the interview keeps every line already logged.
void AppendLogLine(ValidatorState& state, std::string_view message);

// Sends what the caller has not yet been sent, then waits the given milliseconds on the door's
// clock, giving up the time slice meanwhile; a signal meanwhile ends the program after the wait.
void PauseForCaller(Door& door, int milliseconds);

}  // namespace talmo
