#pragma once
// Skype's status words as the numbers the rest of the program works with, the codes of
// what the client tells the program, and the lenient integer reading Skype's numeric fields
// need.
#include <string_view>

namespace tovik {

// UserStatus: CONNSTATUS and USERSTATUS words.
enum UserStatus : int {
  USER_UNKNOWN = 0, USER_LOGGEDOUT = 1, USER_OFFLINE = 2, USER_ONLINE = 3, USER_SKYPEME = 4,
  USER_AWAY = 5, USER_NA = 6, USER_DND = 7, USER_INVISIBLE = 8,
};

// CallStatus: CALL ... STATUS words. 6 and 7 are live; 4 and 8 to 12 have ended.
enum CallStatus : int {
  CALL_UNKNOWN = 0, CALL_UNPLACED = 1, CALL_ROUTING = 2, CALL_EARLYMEDIA = 3, CALL_FAILED = 4,
  CALL_RINGING = 5, CALL_INPROGRESS = 6, CALL_ONHOLD = 7, CALL_FINISHED = 8, CALL_MISSED = 9,
  CALL_REFUSED = 10, CALL_BUSY = 11, CALL_CANCELLED = 12,
};

// A status that takes a slot in the call table (and is polled on a newer Skype).
constexpr bool CallTakesSlot(int code) {
  return code == CALL_UNPLACED || code == CALL_ROUTING || code == CALL_EARLYMEDIA || code == CALL_RINGING ||
         code == CALL_INPROGRESS || code == CALL_ONHOLD;
}
constexpr bool CallIsLive(int code) { return code == CALL_INPROGRESS || code == CALL_ONHOLD; }
constexpr bool CallHasEnded(int code) { return code == CALL_FAILED || (code >= CALL_FINISHED && code <= CALL_CANCELLED); }

// The calls tracked at once; a call change's slot is below this, or -1.
constexpr int kCallSlots = 20;

// A call change: what changed about the slot.
constexpr int CALL_CHANGED_PARTNER = 1;
constexpr int CALL_CHANGED_STATUS = 2;

// OnSkypeWindow's state: the state of Skype's main window.
constexpr int SKYPE_WINDOW_MINIMIZED = 20;  // minimised or hidden
constexpr int SKYPE_WINDOW_NORMAL = 21;

// USER ... BUDDYSTATUS values: a contact removed, waiting for authorisation, added.
constexpr int BUDDY_DELETED = 1;
constexpr int BUDDY_PENDING = 2;
constexpr int BUDDY_ADDED = 3;

// ERROR code: Skype could not redirect a call's audio.
constexpr int SKYPE_ERROR_AUDIO_REDIRECT = 589;

// From this version on Skype answers the call-status poll (6.22, and every 7 or later).
constexpr int kNewerSkypeMajor = 6;
constexpr int kNewerSkypeMinor = 22;

// Words are compared after upper-casing; any other word is 0.
int UserStatusFromWord(std::wstring_view word);
int CallStatusFromWord(std::wstring_view word);


}  // namespace tovik
