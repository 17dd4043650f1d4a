// talmo: the new-user validator door.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "doorkit/terminal/door.h"
#include "platform/console_posix.h"
#include "platform/dosfile.h"
#include "platform/file_status_posix.h"
#include "platform/link_posix.h"
#include "platform/serial_posix.h"
#include "validator/flow.h"
#include "validator/state.h"

namespace {

constexpr const char* kHelp =
    "talmo " TALMO_VERSION
    " - new-user validator door for the Renegade BBS\n"
    "Usage: talmo [switch ...]      (started by the BBS; reads TALMO.CFG here)\n"
    "  /D /S /T /R[n] /P /1 /7 /O[nn] /2 /4 /5 /6 /F /G /H /M /W [dir]\n"
    "                 read that drop file (DOOR.SYS, DOOR32.SYS, DORINFOn.DEF, ...)\n"
    "  /9             no drop file        /L          local session\n"
    "  /C:n           caller on COM n     /N:name     caller's name, _ for blanks\n"
    "  /Z:min         at most min minutes /A[:n]      repeat the run\n"
    "  /K             no carrier checks   /Q          no bell on the console\n"
    "  F+ F- F@       link driver required / serial driver / de-initialise at the end\n"
    "  A+             offer the AVATAR display modes\n"
    "  -h, --help, /? this text          --version   the version\n"
    "Environment: TALMO_LINK_FD, TALMO_TELNET, TALMO_COMn, TALMO_LOCAL, TALMO_DRIVE_X, BOILOG,\n"
    "  TALMO_CALLER_CHARSET=cp437|utf8|auto (what the caller's terminal reads and types)\n"
    "Exit codes: 0 normal end, 1 host file or account problem, 255 start-up error,\n"
    "143 SIGTERM, 130 SIGINT, other: the DOS error number of a failed file operation.\n"
    "See talmo(1) and the SysOp guide, installed as TALMO.DOC beside this program's other\n"
    "documentation (/usr/share/doc/talmo/ for the package).\n";

// A request for the help, in the spellings SysOps use on Linux and on DOS.
bool AsksForHelp(const std::string& argument) {
  return argument == "-h" || argument == "--help" || argument == "/?";
}

// The host's caller link and serial devices. A link on standard input and output takes the
// console's place there: the local console moves to the terminal named by TALMO_LOCAL, or the
// door runs headless. A console that is the caller's own line, wherever the link is, goes the
// same way: the caller must never see the SysOp's screen nor type the SysOp's keys.
class PosixCommFactory : public talmo::CommDeviceFactory {
 public:
  PosixCommFactory(talmo::Environment& env, talmo::PosixConsoleDevice& console,
                   const talmo::PosixWaiter& waiter, const talmo::StandardFiles& standard)
      : env_(env), console_(console), waiter_(waiter), standard_(standard) {}

  std::unique_ptr<talmo::CommDevice> OpenLink() override { return OpenLinkOn(-1); }

  std::unique_ptr<talmo::CommDevice> OpenLinkOn(int descriptor) override {
    std::optional<talmo::LinkPlace> place =
        talmo::FindPosixLink(talmo::RealSys(), env_, descriptor, &standard_);
    if (!place || (place->onStandardIo && !standard_.StandardIoOpen())) return nullptr;
    // Before anything of the door's own is opened here (the watch window).
    LetInheritedGo({place->readFd, place->writeFd});
    // The console lets go of standard input and output before the link takes them over.
    if (IsCallersLine(*place)) MoveConsoleOffStandardIo();
    return talmo::OpenPosixLink(talmo::RealSys(), env_, *place, &waiter_);
  }

  std::unique_ptr<talmo::CommDevice> OpenSerial(int port, std::string* error) override {
    LetInheritedGo({});
    return talmo::OpenPosixSerial(talmo::RealSys(), env_, port, error);
  }

  // A remote session that ends before its link opened: where the link would take the console's
  // place, the console goes to the SysOp's watch window, or nowhere, so that its last words (a
  // fatal error's banner, kept in TALMO.LOG as well) reach the SysOp and not the caller.
  void LeaveCallerLink(int descriptor) {
    std::optional<talmo::LinkPlace> place =
        talmo::FindPosixLink(talmo::RealSys(), env_, descriptor, &standard_);
    if (!place || (place->onStandardIo && !standard_.StandardIoOpen())) return;
    if (IsCallersLine(*place)) MoveConsoleOffStandardIo();
  }

  // Whether a descriptor reaches the caller's line, as far as the session has found it.
  bool ReachesCaller(int fd) const { return talmo::AnyReachesOneOf({fd}, callerFds_); }

  // Where the door's own words for the SysOp go (talmo_main sets it once the door exists).
  std::function<void(const std::string&)> diagnostic = [](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
  };

 private:
  // Closes what the parent left open but the link, keeping what the door holds itself.
  void LetInheritedGo(std::vector<int> keep) {
    for (const std::vector<int>& own : {console_.OwnDescriptors(), waiter_.OwnDescriptors()})
      keep.insert(keep.end(), own.begin(), own.end());
    talmo::CloseInheritedDescriptors(talmo::RealSys(), std::move(keep));
  }

  // Notes where the caller's line is; true when the console is on it.
  bool IsCallersLine(const talmo::LinkPlace& place) {
    callerFds_ = {place.readFd};
    if (place.writeFd != place.readFd) callerFds_.push_back(place.writeFd);
    if (place.onStandardIo) return true;
    // What the link's and the standard descriptors are is known already: only another console
    // input (a watch window) is asked about.
    for (int fd : {console_.InputDescriptor(), 1}) {
      struct stat found {};
      const struct stat* info = standard_.Info(fd);
      if (info == nullptr && fd >= 0 && talmo::FileStatus(fd, &found) == 0) info = &found;
      if (info != nullptr && (talmo::ReachOneFile(*info, place.readInfo) ||
                              talmo::ReachOneFile(*info, place.writeInfo)))
        return true;
    }
    return false;
  }

  void MoveConsoleOffStandardIo() {
    console_.Restore();
    console_.Detach();
    auto local = env_.Get("TALMO_LOCAL");
    if (!local || local->empty()) return;
    std::string refusal;
    int fd = talmo::OpenWatchWindow(*local, callerFds_, &refusal);
    if (fd < 0) {
      diagnostic("talmo: TALMO_LOCAL refused (" + refusal +
                 "): the session runs without a local console");
      return;
    }
    console_.Attach(fd, fd, true);
    console_.EnterRawMode();
  }

  talmo::Environment& env_;
  talmo::PosixConsoleDevice& console_;
  const talmo::PosixWaiter& waiter_;
  const talmo::StandardFiles& standard_;
  std::vector<int> callerFds_;
};

// The door's words for the SysOp after the screen is gone (the run-time error report, a refused
// watch window): standard error, unless that is the caller's line too, as a BBS often makes it;
// then the console, when there is one, else the end of TALMO.LOG.
void Diagnose(const PosixCommFactory& comm, talmo::PosixConsoleDevice& console,
              const talmo::Environment& env, const std::string& logFile, const std::string& line) {
  if (!comm.ReachesCaller(2)) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return;
  }
  if (console.Present()) {
    console.Write(line + "\r\n");
    return;
  }
  talmo::DosFile log;
  if (log.Open(env, logFile, talmo::FileAccess::kWrite, talmo::FileCreation::kOpenOrCreate) == 0 &&
      log.AppendAtEnd() == 0)
    log.WriteWhole(line + "\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Asked for help, the door touches no file and starts nothing: a SysOp trying it out in any
  // directory must not find a TALMO.LOG there afterwards.
  if (std::any_of(args.begin(), args.end(), AsksForHelp)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::fputs("talmo " TALMO_VERSION " - new-user validator door\n", stdout);
    return 0;
  }
  // Before anything opens a descriptor: a closed standard input is no link.
  const talmo::StandardFiles standard = talmo::TakeStandardFiles(talmo::RealSys());
  talmo::PosixClock clock;
  talmo::PosixEnvironment env;
  talmo::PosixWaiter waiter(clock);
  talmo::SystemRandom random;
  talmo::PosixConsoleDevice console;
  console.Attach(0, 1, false, standard.Info(0), standard.Info(1));
  // The caller's session never waits for a SysOp's terminal that has stopped reading.
  console.WriteTerminalWithoutWaiting();
  waiter.KeepWriting(&console);
  PosixCommFactory comm(env, console, waiter, standard);
  console.OnLeaveCallerLink([&comm](int descriptor) { comm.LeaveCallerLink(descriptor); });
  talmo::ExitChain exits;
  talmo::Platform platform{
      clock, env, waiter, random, console, comm, talmo::ProgramPathFromHost(argv[0])};
  talmo::Door door(platform, exits, std::move(args));
  const auto diagnose = [&comm, &console, &env, &door](const std::string& line) {
    Diagnose(comm, console, env, talmo::LogFile(door.info), line);
  };
  comm.diagnostic = diagnose;
  console.EnterRawMode();
  // Held here, outside the body: the exit steps note an interview that an end cut short.
  talmo::ValidatorState state;
  return talmo::RunWithExitChain(
      exits, [&door, &state] { return talmo::TalmoMain(door, state); }, diagnose);
}
