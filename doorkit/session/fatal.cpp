#include "doorkit/session/fatal.h"

#include "doorkit/session/session.h"
#include "doorkit/terminal/door.h"
#include "platform/dosfile.h"

namespace talmo {
namespace {

void ScreenLine(Door& door, const std::string& text) { LocalWrite(door, text + "\r\n"); }

// Adds one CR LF line to the entry being built.
void LogLine(std::string& entry, const std::string& text) { entry += text + "\r\n"; }

}  // namespace

std::string FatalErrorMessage(int number, const std::string& text) {
  switch (number) {
    case kUnknownArgument:
      return "Unknown or incorrect argument on command line.";
    case kRefusedDropFile:
      return text + " file format not supported yet.";
    case kDropFileNotFound:
      return "Unable to find " + text + ".  Check implementation or notify Sysop.";
    case kBadDropFile:
      return "Error in " + text + ".  Check implementation.";
    case kDuplicateDirectives:
      return "Duplicate directives.";
    case kBadHallOfFamePath:
      return "Path/Filename for Hall of Fame is not valid.";
    case kBadDropFileDirectory:
      return text + " is not a valid path.";
    case kBadHallOfFameNumber:
      return "Invalid or missing numeric in /X:nn.";
    case kHallOfFameOutOfRange:
      return "Hall of Fame limit out of range, must be in 1-19.";
    case kBadPort:
      return "Invalid or missing value in /C:n.  'n' should be 1-8";
    case kLocalWithPort:
      return "/L can not be used with either /C or /I";
    case kBadIrqFormat:
      return "Invalid format in /I:i:nnnn.";
    case kBadIrqAddress:
      return text + " is not a valid Hexadecimal address in /I statement.";
    case kBadAutoNumber:
      return "Invalid numeric in /A:x.";
    case kAutoTooSmall:
      return "/A timeleft should be at least 5.";
    case kCommFossilMissing:
      return "Unable to find/initialize FOSSIL driver.";
    case kCommSerialDeviceFailed:
      return "Unable to open serial device " + text + ".";
    default:
      return "";
  }
}

bool WriteErrorLog(Door& door, DosFile& log, int number, const std::string& message) {
  RecordStartMoment(door);
  const DoorSession& s = door.session;
  std::string entry;
  LogLine(entry, Title(door.info));
  LogLine(entry, "Abnormal termination of program at " + std::to_string(s.StartTime.hour) + ":" +
                     std::to_string(s.StartTime.minute) + ":" + std::to_string(s.StartTime.second) +
                     "  " + std::to_string(s.StartDate.month) + "/" +
                     std::to_string(s.StartDate.day) + "/" + std::to_string(s.StartDate.year) +
                     ".");
  LogLine(entry, "ERROR " + std::to_string(number));
  ScreenLine(door, message);
  LogLine(entry, message);
  LogLine(entry, "");
  // One write at the end of the file as it is then, so that doors failing together on other
  // nodes keep each other's entries whole. A log that could not be opened is passed over, and a
  // write that fails only loses the entry (all of it), never the banner or the exit code.
  return log.IsOpen() && log.WriteWhole(entry) == 0;
}

void FatalError(Door& door, int number, const std::string& text) {
  // Before its link opens, a remote session's console may still sit where the caller will be.
  const DoorSession& s = door.session;
  if (!s.Local && !door.comm.Opened && (s.CommFlags & 1) == 0)
    door.platform.console.LeaveCallerLink(s.LinkDescriptor);
  LocalClearWindow(door);
  // The log is opened before anything is shown; whether the open worked is not examined, so an
  // unwritable log costs only the entry.
  DosFile log;
  if (log.Open(door.platform.env, LogFile(door.info), FileAccess::kWrite,
               FileCreation::kOpenOrCreate) == 0) {
    if (log.AppendAtEnd() != 0) log.Close();
  }
  ScreenLine(door, Title(door.info) + " version " + Version(door.info) + ".");
  ScreenLine(door, "");
  ScreenLine(door, "Abnormal termination of program:");
  ScreenLine(door, "");
  ScreenLine(door, "ERROR " + std::to_string(number));
  std::string message = FatalErrorMessage(number, text);
  bool saved = log.IsOpen();
  if (!message.empty()) saved = WriteErrorLog(door, log, number, message);
  ScreenLine(door, "");
  ScreenLine(door, "Check " + DocFile(door.info) + " for proper installation of this program.");
  ScreenLine(door, "Report error message to SysOp.");
  ScreenLine(door, "");
  // A SysOp told that the entry was saved would look for it in vain.
  ScreenLine(door, (saved ? "Error saved in " : "Error could not be saved in ") +
                       LogFile(door.info) + ".");
  // The SysOp reads the banner during the wait, not after it.
  DrawLocalScreen(door);
  WaitMilliseconds(door, 5000);
  ScreenLine(door, "Now returning to BBS.");
  log.Close();
  EndProgram(255);
}

}  // namespace talmo
