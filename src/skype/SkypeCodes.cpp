/*
 * Maps Skype's status words to the numeric user-status and call-status codes. Each word is
 * upper-cased, then compared against a small fixed table; a word the table lacks gives the unknown
 * code, 0.
 */
#include "skype/SkypeCodes.h"

#include <climits>

#include "base/Text.h"

namespace tovik {

int UserStatusFromWord(std::wstring_view word) {
  struct Entry { const wchar_t* word; int code; };
  static constexpr Entry kTable[] = {
      {L"UNKNOWN", USER_UNKNOWN}, {L"LOGGEDOUT", USER_LOGGEDOUT}, {L"OFFLINE", USER_OFFLINE},
      {L"ONLINE", USER_ONLINE},   {L"SKYPEME", USER_SKYPEME},     {L"AWAY", USER_AWAY},
      {L"NA", USER_NA},           {L"DND", USER_DND},             {L"INVISIBLE", USER_INVISIBLE},
  };
  // The table holds only upper-case words, so the input is upper-cased before the exact
  // comparison.
  const std::wstring upper = ToUpperAscii(word);
  for (const auto& e : kTable)
    if (upper == e.word) return e.code;
  return USER_UNKNOWN;
}

int CallStatusFromWord(std::wstring_view word) {
  struct Entry { const wchar_t* word; int code; };
  // ONHOLD, LOCALHOLD and REMOTEHOLD all map to CALL_ONHOLD, so callers see a single hold status.
  static constexpr Entry kTable[] = {
      {L"UNPLACED", CALL_UNPLACED},     {L"ROUTING", CALL_ROUTING},   {L"EARLYMEDIA", CALL_EARLYMEDIA},
      {L"FAILED", CALL_FAILED},         {L"RINGING", CALL_RINGING},   {L"INPROGRESS", CALL_INPROGRESS},
      {L"ONHOLD", CALL_ONHOLD},         {L"LOCALHOLD", CALL_ONHOLD},  {L"REMOTEHOLD", CALL_ONHOLD},
      {L"FINISHED", CALL_FINISHED},     {L"MISSED", CALL_MISSED},     {L"REFUSED", CALL_REFUSED},
      {L"BUSY", CALL_BUSY},             {L"CANCELLED", CALL_CANCELLED},
  };
  const std::wstring upper = ToUpperAscii(word);
  for (const auto& e : kTable)
    if (upper == e.word) return e.code;
  // For example, "routing" becomes ROUTING and returns 2, while a word outside the table returns
  // 0.
  return CALL_UNKNOWN;
}

}  // namespace tovik
