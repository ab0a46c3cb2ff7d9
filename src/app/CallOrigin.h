#pragma once
// Where a recording came from, and the process of the call program it names. The recording
// controller knows the trigger; finding the process is the process list's work, done once
// when the device captures open for the recording.
#include <string>

#include "audio/input/CallProcess.h"
#include "presence/CallPrograms.h"

namespace tovik {

class IProcessList;

struct CallOrigin {
  enum class Kind {
    Button,   // the Start button with no call of Skype's in progress
    Skype,    // a call of Skype's, through its control interface or its data files
    Program,  // another program's call, from Windows' microphone-use record
  };
  Kind kind = Kind::Button;
  ProgramRef program;  // Program: the record's executable path or package family

  bool operator==(const CallOrigin& o) const {
    return kind == o.kind && program.name == o.program.name && program.packaged == o.program.packaged;
  }
};

// The running process of the call's program: for Skype, the root of the desktop client's
// process tree, else a running Store edition; for another program, a process started from
// the record's executable (or from inside its package). Nothing for the Start button, or
// when no such process runs.
CallProcess FindCallProcess(IProcessList& processes, const CallOrigin& origin);

}  // namespace tovik
