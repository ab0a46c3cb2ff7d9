#pragma once
// The recording controller's rules over call sources, one row a source: which calls start
// a recording, which wait for the last file to close, which join the running recording,
// which end it, how the recording is named and heard. A new source is a new row.
#include "app/CallSource.h"

namespace tovik {

struct CallRule {
  CallSource source;
  // What the log says began a recording of this source's call.
  const wchar_t* trigger;
  // Starts a recording only in automatic mode ("rectype" 1); the button starts one in any.
  bool automatic;
  // A call that begins while the last recording closes, or while a recording runs that
  // the call cannot be part of, is recorded once that one is written (if it still runs).
  bool waits;
  // Its calls' ids join a running recording: the record is named after their partners,
  // and it ends with the last of them.
  bool joins;
  // Which recording its call's end stops: one holding the call's id once the source has
  // no live call left (OwnCalls), the one its start began (Started), any (Any).
  enum class Ends { OwnCalls, Started, Any } ends;
  // The call program this source speaks for: a running recording of that program's use of
  // the microphone becomes this source's.
  CallProgramFamily speaksFor;
  // Its calls are heard only from the devices and named after their program (no partner
  // can be known); they go on when another source is lost.
  bool devicesOnly;
  // The partner it reports names a recording that no joined call names.
  bool namesUnnamed;
  // Its calls are heard from its own streams (named so in the log; null: it has none) when
  // "capf" says so; when those fail the devices take over, once per recording, with the
  // text.
  const wchar_t* streams;
  const wchar_t* streamsFailedText;
  // What the status line says while the source has not reported ready (or was lost).
  bool statusFollows;
};

const CallRule& RuleFor(CallSource source);
// The source whose own streams the stream path records.
const CallRule& StreamsRule();

}  // namespace tovik
