// What a present-day Renegade install needs beyond the records themselves: VALIDATE.DAT read at
// start-up, the node's re-read request that makes the BBS keep the door's change, and the
// visiting SysOp's entry in the BBS's own BBSLIST.DAT. The present-day format calls them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "validator/bbslist.h"
#include "validator/host_problem.h"

namespace talmo {

struct Door;
struct ValidatorState;

// Renegade's "now": the local date and time in seconds since 1970, without a time zone.
int32_t RenegadeNow(Clock& clock);

// Reads VALIDATE.DAT from the data path and checks that it and USERS.DAT are whole numbers of
// records; the problem, naming the file, when one is missing or damaged, or kMultiNodeOff when
// RENEGADE.DAT has MultiNode off (the BBS would undo whatever the door writes).
HostProblem LoadCurrentHostFiles(Door& door, ValidatorState& state);

// Called once the door has changed the caller's record: sets the re-read bit of the node that
// holds this user, so that the BBS takes the new record at its next menu.
void MakeVerdictStick(Door& door, ValidatorState& state, int64_t userNumber,
                      const std::string& userName);

// Adds a saved visiting SysOp's entry to BBSLIST.DAT the way the BBS does, through a temporary
// file of this door's own renamed over the list so that a failure never loses it, while doors
// on other nodes wait (for a bounded time) to do the same. A list that cannot be opened for
// writing or locked, or that another node keeps busy, is left as it is and the reason is logged.
void AddToCurrentBbsList(Door& door, ValidatorState& state, const BbsListEntry& entry,
                         int64_t userNumber, const std::string& sysopName);

}  // namespace talmo
