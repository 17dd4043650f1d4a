// The demo's sample BBS: a classic Renegade set-up with a few members and two applicants,
// written through the door's own layout tables. The work is pure: the files as bytes, paths
// relative to the directory that drive C maps to; the program writes them out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talmo {

// One file of the sample BBS.
struct SampleFile {
  std::string path;  // relative, '/' between components, as a Linux BBS directory holds it
  std::vector<uint8_t> bytes;
};

// The applicant whose application passes every scan, and the record number that holds them.
inline constexpr const char* kSampleApplicant = "Carol Nguyen";
inline constexpr size_t kSampleApplicantRecord = 3;
// The applicant who gave the phone number of a member, and the member.
inline constexpr const char* kSampleDuplicateApplicant = "Dave Mercer";
inline constexpr const char* kSampleSharedPhoneMember = "Ann Walker";

// TALMO.CFG, RG/RENEGADE.DAT, RG/DATA/USERS.DAT and RG/LOGS/SYSOP.LOG of the sample BBS.
std::vector<SampleFile> SampleBbsFiles();

// What a command line (without the program name) asks of talmo-samplebbs: to write under dir,
// or, with nothing written, to show a text and end with the exit code.
struct SampleBbsCommand {
  bool write = false;
  std::string dir;
  int exitCode = 0;
  std::string out;
  std::string err;
};
SampleBbsCommand ParseSampleBbsArgs(const std::vector<std::string>& args);

}  // namespace talmo
