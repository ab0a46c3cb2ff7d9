/*
 * Holds the rule table, one row per call source in the enum's order, and the lookups over it.
 * RuleFor scans the rows for the source's own row; StreamsRule scans for the first row that names
 * its own streams. Both lookups fall back to the first row, the Start button's, when no row
 * matches, so a caller always gets a row back.
 */
#include "app/CallRules.h"

namespace tovik {
namespace {

using E = CallRule::Ends;

// The message of Skype's streams failing names what the user knows: Skype's interface.
constexpr const wchar_t* kSkypeStreamsFailedText =
    L"Could not get the audio data! The Skype API stop working!\nI will try to capture the audio from audio "
    L"devices directly!";

// source, trigger, automatic, waits, joins, ends, speaksFor, devicesOnly, namesUnnamed,
// streams, streamsFailedText, statusFollows
constexpr CallRule kRules[] = {
    {CallSource::Button, L"record button", false, false, false, E::Any, CallProgramFamily::None, false, false,
     nullptr, nullptr, false},
    {CallSource::SkypeClient, L"Skype call", true, true, true, E::OwnCalls, CallProgramFamily::Skype, false,
     false, L"Skype's streams", kSkypeStreamsFailedText, true},
    {CallSource::SkypeData, L"call found in Skype's data files", true, false, false, E::Started,
     CallProgramFamily::Skype, false, true, nullptr, nullptr, false},
    {CallSource::Microphone, L"call of ", true, true, false, E::Started, CallProgramFamily::None, true, false,
     nullptr, nullptr, false},
};

}  // namespace

const wchar_t* FamilyProgramName(CallProgramFamily family) {
  // Skype is the only family with a name; None, or any other value, gives the empty string.
  return family == CallProgramFamily::Skype ? L"Skype" : L"";
}

const CallRule& RuleFor(CallSource source) {
  for (const CallRule& rule : kRules)
    if (rule.source == source) return rule;
  // A source with no row of its own is treated as the Start button.
  return kRules[0];
}

const CallRule& StreamsRule() {
  for (const CallRule& rule : kRules)
    if (rule.streams) return rule;
  return kRules[0];
}

}  // namespace tovik
