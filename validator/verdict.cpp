#include "validator/verdict.h"

namespace talmo {

Admission AdmitCaller(const UserRecord* record, std::optional<uint8_t> acceptanceLevel) {
  if (record == nullptr) return Admission::kUnknownCaller;
  const uint8_t level = record->primaryLevel;
  if (level == kSysopSecurityLevel || (acceptanceLevel && level >= *acceptanceLevel))
    return Admission::kAlreadyValidated;
  return Admission::kApplicant;
}

Verdict DecideApplication(const Application& application, unsigned duplicates,
                          const ValidatorConfig& config) {
  Verdict verdict;
  verdict.accepted = !application.scanFailed && duplicates < 2;
  verdict.level = application.visitingSysop ? config.sysopLevel : config.passLevel;
  return verdict;
}

}  // namespace talmo
