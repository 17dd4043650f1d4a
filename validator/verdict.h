// What the door decides about a caller, apart from reading the files and drawing: each decision
// is a function of what was read, so that it is tested without a BBS.
#pragma once

#include <cstdint>
#include <optional>

#include "validator/state.h"

namespace talmo {

// The security level of the BBS's SysOp.
inline constexpr uint8_t kSysopSecurityLevel = 255;

enum class Admission : uint8_t {
  // No account of the caller's name: there is no one to validate.
  kUnknownCaller,
  // The account already has what an acceptance would give it, or is the SysOp's: the door must
  // never lower it.
  kAlreadyValidated,
  kApplicant,
};

// Whether the caller is interviewed. record is the caller's account (nullptr: none found);
// acceptanceLevel the security level that an accepted application gets (none when the BBS
// has no such level, and then only the SysOp's level counts as validated).
Admission AdmitCaller(const UserRecord* record, std::optional<uint8_t> acceptanceLevel);

struct Verdict {
  bool accepted = false;
  // The letter of the level that an acceptance gives.
  char level = 0;
};

// Rejected on any failed scan or when another account has the caller's phone (duplicates counts
// the caller's own record too); a visiting SysOp is validated to the SysOp level.
Verdict DecideApplication(const Application& application, unsigned duplicates,
                          const ValidatorConfig& config);

}  // namespace talmo
