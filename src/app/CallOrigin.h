#pragma once
// Where a recording came from, and the process of the call program it names. The recording
// controller knows the trigger; finding the process is the process list's work, done once
// when the device captures open for the recording.
#include <optional>
#include <string>
#include <vector>

#include "app/CallSource.h"
#include "audio/input/CallProcess.h"
#include "presence/CallPrograms.h"
#include "presence/SkypeProcess.h"

namespace tovik {

struct CallOrigin {
  // The source of the call being recorded: the Start button with no call in progress, a
  // source speaking for a call program (Skype's), or another program's microphone use.
  CallSource source = CallSource::Button;
  ProgramRef program;  // another program's call: the record's executable path or package family

  bool operator==(const CallOrigin& o) const {
    return source == o.source && program.name == o.program.name && program.packaged == o.program.packaged;
  }
};

// The process whose tree a capture of the call program's own sound takes. A call program
// may run several copies, and may play through a helper process; a capture of a tree that
// does not hold the player hears nothing. So: the program's process that holds an audio
// session on a render endpoint (one playing sound first, then one with a running stream,
// then any), or a process started by one of the program's processes that does; taken from
// the top of the program's processes above it, so that a helper the program starts again
// later is still inside the tree. With no such session (none yet, or the sessions cannot
// be read), the top of the tree above the first of `programs`.
// `programs`: the processes started from the program's executable, the preferred first;
// `table`: every running process with its parent. 0 when `programs` is empty.
std::uint32_t ChooseCallProcess(const std::vector<ProcessEntry>& table, const std::vector<std::uint32_t>& programs,
                                const std::optional<std::vector<RenderSession>>& sessions);

// The running process of the call's program (see ChooseCallProcess): for a source speaking
// for Skype, its desktop client before its Store edition; another program's process started
// from the record's executable (or from inside its package). Nothing for the Start button,
// or when no such process runs. `sessions` may be null (no session tells).
CallProcess FindCallProcess(IProcessList& processes, IRenderSessions* sessions, const CallOrigin& origin);

}  // namespace tovik
