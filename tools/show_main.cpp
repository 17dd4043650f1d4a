// talmo-show: read-only views of a BBS's USERS.DAT, RENEGADE.DAT, VALIDATE.DAT and lists.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_view.h"
#include "tools/show.h"

int main(int argc, char** argv) {
  // The user file is read in place where it can be; a BBS packing it meanwhile cuts it short.
  talmo::EndOnShrunkMappedFiles(
      "talmo-show: a file shrank while it was read (another program cut it short); nothing was "
      "changed: run the command again\n");
  std::vector<std::string> args(argv + 1, argv + argc);
  talmo::PosixEnvironment env;
  talmo::PosixClock clock;
  std::unique_ptr<talmo::ShowHost> host = talmo::MakePosixShowHost(env, clock);
  talmo::ShowOutcome outcome = talmo::RunShow(args, *host);
  std::fputs(outcome.out.c_str(), stdout);
  std::fputs(outcome.err.c_str(), stderr);
  return outcome.exitCode;
}
