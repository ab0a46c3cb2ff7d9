#pragma once
// The one way a call reaches the recording controller. Every source of calls (Skype's
// client, Skype's data files, Windows' microphone-use record, the Start button) reports
// through ICallEvents: a call began, changed or ended. The controller decides from the
// source's row in the rules (CallRules.h) what a report does; it never asks the program
// behind the source.
#include <cstdint>
#include <string>
#include <utility>

#include "presence/CallPrograms.h"

namespace tovik {

// Where a report comes from. The order is the rules' order, and the order in which calls
// that waited for the last file to close are taken up.
enum class CallSource {
  Button,       // the Start button (its "call" is the user's wish to record)
  SkypeClient,  // Skype's desktop control interface
  SkypeData,    // Skype's data files (editions without the control interface)
  Microphone,   // another program's use of the microphone, from Windows' record
};

// The call program a source speaks for, so that two sources reporting one call record it
// once: a program's use of the microphone is taken over by its own program's source.
enum class CallProgramFamily { None, Skype };
// The family's program as a recording's tags name it; empty for none.
const wchar_t* FamilyProgramName(CallProgramFamily family);

struct CallReport {
  CallReport() = default;
  explicit CallReport(CallSource from, std::wstring callId = {}) : source(from), id(std::move(callId)) {}

  CallSource source = CallSource::Button;
  // The source's own id for the call; empty when the source knows only one call at a time.
  std::wstring id;
  std::wstring partner;  // the other party, where the source knows it
  std::wstring title;    // a meeting's title, where the source reads one
  bool onHold = false;   // changed: the call is held, nothing is said in it
  bool incoming = true;  // the call was placed by the other party
  // The program in the call: the record's executable or package, the name a recording is
  // called after, its family and its running process (0 when not known).
  ProgramRef program;
  std::wstring programName;
  CallProgramFamily family = CallProgramFamily::None;
  std::uint32_t process = 0;
  // Ended: the source holds no other live call (a held one counts as live).
  bool lastCall = true;
  // Ended: the use was too short for a call (a voice search, a microphone test).
  bool shortUse = false;
};

class ICallEvents {
 public:
  virtual ~ICallEvents() = default;
  virtual void CallBegan(const CallReport& call) = 0;
  // What the source knows of a call now (its partner, its title, held or in progress); a
  // call the source reported began and that is not held is (still) in progress.
  virtual void CallChanged(const CallReport& call) = 0;
  virtual void CallEnded(const CallReport& call) = 0;
  // The source can report calls (again), or has gone: its calls have ended with it.
  virtual void SourceReady(CallSource source) = 0;
  virtual void SourceLost(CallSource source) = 0;
  // A source that delivers its calls' audio itself cannot deliver it any more.
  virtual void SourceAudioFailed(CallSource source) = 0;
};

}  // namespace tovik
