#pragma once
// What the client knows of Skype, as the notification parser keeps it: the user's own
// status and handle, the version class, the audio devices, the last opened chat, the
// incoming mark, the call table and the lasting call-partner map. The contact directory
// it fills is shared with the history window. Written on the UI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "skype/CallTable.h"
#include "skype/ContactDirectory.h"
#include "skype/SkypeCodes.h"

namespace tovik {

class CSkypeModel {
 public:
  // `now` gives seconds since 1970 UTC for the call table's start times.
  CSkypeModel(CContactDirectory& contacts, std::function<std::int64_t()> now);
  CSkypeModel(const CSkypeModel&) = delete;
  CSkypeModel& operator=(const CSkypeModel&) = delete;

  int userStatus = USER_UNKNOWN;
  std::wstring currentUser;
  bool newerSkype = false;           // 6.22 or later; never cleared
  bool friendsSearchIssued = false;  // USERS replies are read only after "search friends"
  std::wstring activeCalls;          // the last CALLS list
  std::wstring audioIn;
  std::wstring audioOut;
  std::wstring chatName;             // named by the last CHAT ... STATUS DIALOG
  bool incoming = true;              // the current call's TYPE was incoming
  CCallTable calls;
  CCallPartnerMap partners;
  CContactDirectory& contacts;

  // The partner queries the call table asked for (each newly taken slot has one) since
  // the last call, oldest first.
  std::vector<std::wstring> TakeTableQueries();

 private:
  std::vector<std::wstring> m_tableQueries;
};

}  // namespace tovik
