// DOS paths onto the host: "\" and "/" are separators and runs of them count as one; a drive
// "X:" is the host directory in TALMO_DRIVE_X; each component is looked up exactly, then without
// regard to ASCII case (so "C:\RG\renegade.dat" and a lower-case "door.sys" both resolve). A
// component that does not exist keeps its name as given, which is also the name a created file
// takes. In a directory that other users may write, names that match without case and belong to
// different owners are refused as a clash.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"

namespace talmo {

struct ResolvedPath {
  std::string hostPath;
  int dosError = 0;  // 0, 3 when the drive has no mapping, 5 when two names clash
  // Two names of different owners that match without case in a directory others may write:
  // which they are (hostPath ends at the first), and why neither is used.
  std::string clash;
  // What a LastNameOpener made of the last name: its descriptor (the caller owns it), or -1
  // with the errno of its failed open in openError; openError is 0 where the name is yet to be
  // opened.
  int fd = -1;
  int openError = 0;
};

// What look-ups found of the directories where paths start (the current directory, the root, a
// drive's directory): whether users other than each one's owner may make names in it. Only a
// directory's owner and root can change its mode or owner, so what one look-up found holds for
// the later ones of the same start, which take it without asking the host again; the door keeps
// these facts only while it starts, so that a change the owner makes during a session is seen.
// Only where a path starts is kept: a directory further down is found anew by each look-up, since
// one inside a directory that others may write could be another directory by the next.
struct DirectoryFacts {
  struct Known {
    std::string directory;  // as a look-up names it: "" for the current directory
    bool othersMayWrite = false;
  };
  std::vector<Known> known;
};

ResolvedPath ResolveDosPath(const Environment& env, std::string_view dosPath);

// Opens a host path: a descriptor, or -1 with errno set.
using LastNameOpener = std::function<int(const char* hostPath)>;

// The same, but where the last name's directory is one that only its owner makes names in, the
// name is looked for by opening it: the open that finds it is the open the caller uses, one
// call instead of a look-up and an open, and nothing can take the name's place between the two.
// A name that is not there, or is there but does not open, is resolved as it would be without
// the opener (an empty one opens nothing), with the open's error. facts, where given, are what
// the look-ups before it in this start found, and take what this one finds.
ResolvedPath ResolveDosPath(const Environment& env, std::string_view dosPath,
                            const LastNameOpener& openLast, DirectoryFacts* facts = nullptr);

// The current directory as a DOS-style full path of the host ("/srv/bbs/" with "/" kept).
std::string CurrentDirectory();

// Whether two names are the same but for letter case, as names on a DOS disk are.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace talmo
