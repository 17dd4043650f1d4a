// The validator's state for the whole run and its copy of the caller's application.
#pragma once

#include <cstdint>
#include <string>

#include "validator/config.h"
#include "validator/hostfiles.h"

namespace talmo {

struct Application {
  std::string street;
  std::string zipCode;
  std::string phone;
  std::string birthDate;
  bool withinUsa = false;
  bool visitingSysop = false;
  bool scanFailed = false;
};

struct ValidatorState {
  ValidatorConfig config;
  HostConfig host;
  Application application;
  bool skipInterview = false;
  // The caller's record number in USERS.DAT; any record of the file.
  int64_t recordIndex = 0;
  // The caller's record was changed and the BBS not yet asked to keep the change.
  bool recordChanged = false;
  // USERS.DAT and SYSOP.LOG while an interview has them open.
  HostFiles files;
  // The exit steps that note an interview cut short are installed (once for the run).
  bool endedInterviewSteps = false;
};

void ResetApplication(ValidatorState& state);

}  // namespace talmo
