// The notification parser: what each text from Skype queues, tells and records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "skype/SkypeCodes.h"
#include "skype_fakes.h"

namespace tovik::skypetest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Pair;

// The commands an in-progress call 1234 redirects with, and a version text that the version test
// counts as newer.
constexpr const wchar_t* kMic1234 = L"alter call 1234 set_capture_mic port=\"38377\"";
constexpr const wchar_t* kOut1234 = L"alter call 1234 set_output soundcard=\"default\", port=\"38376\"";
constexpr const wchar_t* kNewer = L"SKYPEVERSION 7.0.0.102";

// A call's change as the client tells it: the slot, the call, its status after the text.
SkypeEvent Status(int slot, const wchar_t* id, int status) {
  // Builds the event the client posts for a call's status change. A slot of -1 means the call
  // holds no slot in the call table.
  return SkypeEvent::Call(CallChange{slot, CallChange::What::Status, status, id});
}
// Same as Status, but for a learned partner handle.
SkypeEvent Partner(int slot, const wchar_t* id, int status) {
  return SkypeEvent::Call(CallChange{slot, CallChange::What::Partner, status, id});
}

// before sets up state; queued and posted must be exactly what text alone produces.
struct ParseCase {
  const char* name;
  std::vector<std::wstring> before;  // fed first; what they queue and post is discarded
  std::wstring text;
  std::vector<std::wstring> queued;
  std::vector<SkypeEvent> posted;
};

// A fresh harness per case. The before texts' commands and posts are cleared, so only the effects
// of c.text are compared.
void RunParseCases(const std::vector<ParseCase>& cases) {
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClientHarness h;
    h.StartAndAttach();
    for (const std::wstring& t : c.before) h.Receive(t);
    h.Queued();
    h.posted.clear();
    h.Receive(c.text);
    EXPECT_THAT(h.Queued(), ElementsAreArray(c.queued));
    EXPECT_THAT(h.posted, ElementsAreArray(c.posted));
  }
}

// Summary of these cases. An old Skype redirects on every in-progress status, a newer one only on
// the first. A new slot adds a partner_handle query. FINISHED or an unknown word for an untracked
// call posts slot -1 and queues nothing. DURATION queues four queries only while no call is
// tracked.
TEST(SkypeParserCalls, CallNotifications) {
  // More rules from the cases below. A conference count of n queues participants 0..n-1: an
  // overflowing positive count queues two, as 2 does, while a negative overflow, a count of 1, or
  // no tracked call queues none. A one-character DTMF on an untracked call takes a slot; longer or
  // overflowing DTMF does nothing. Missing or unknown properties are ignored.
  RunParseCases({
      {"in progress with an old Skype redirects and asks about the call",
       {}, L"CALL 1234 STATUS INPROGRESS",
       {kMic1234, kOut1234, L"get call 1234 type", L"get call 1234 target_identity",
        L"get call 1234 partner_handle", L"get call 1234 partner_handle"},
       {Status(0, L"1234", CALL_INPROGRESS)}},
      {"in progress again with an old Skype redirects again",
       {L"CALL 1234 STATUS INPROGRESS"}, L"CALL 1234 STATUS INPROGRESS",
       {kMic1234, kOut1234, L"get call 1234 type", L"get call 1234 target_identity", L"get call 1234 partner_handle"},
       {Status(0, L"1234", CALL_INPROGRESS)}},
      {"first in progress with a newer Skype redirects",
       {kNewer, L"CALL 1234 STATUS RINGING"}, L"CALL 1234 STATUS INPROGRESS",
       {kMic1234, kOut1234, L"get call 1234 type", L"get call 1234 target_identity", L"get call 1234 partner_handle"},
       {Status(0, L"1234", CALL_INPROGRESS)}},
      {"repeated in progress with a newer Skype does not",
       {kNewer, L"CALL 1234 STATUS INPROGRESS"}, L"CALL 1234 STATUS INPROGRESS",
       {}, {Status(0, L"1234", CALL_INPROGRESS)}},
      {"ringing asks for the type and takes a slot",
       {}, L"CALL 77 STATUS RINGING",
       {L"get call 77 type", L"get call 77 partner_handle"}, {Status(0, L"77", CALL_RINGING)}},
      {"keyword, property and status word in any case",
       {}, L"call 77 status routing",
       {L"get call 77 type", L"get call 77 partner_handle"}, {Status(0, L"77", CALL_ROUTING)}},
      {"finished for an untracked call records nothing",
       {}, L"CALL 1234 STATUS FINISHED", {}, {Status(-1, L"1234", CALL_FINISHED)}},
      {"an unknown status word for an untracked call",
       {}, L"CALL 1234 STATUS WOBBLING", {}, {Status(-1, L"1234", CALL_UNKNOWN)}},
      {"finished for a tracked call keeps its slot",
       {L"CALL 5 STATUS RINGING", L"CALL 1234 STATUS INPROGRESS"}, L"CALL 1234 STATUS FINISHED",
       {}, {Status(1, L"1234", CALL_FINISHED)}},
      {"partner handle",
       {L"CALL 1234 STATUS RINGING"}, L"CALL 1234 PARTNER_HANDLE bob",
       {L"get user bob fullname"}, {Partner(0, L"1234", CALL_RINGING)}},
      {"partner handle of an unknown call takes a slot",
       {}, L"CALL 9 PARTNER_HANDLE bob",
       {L"get call 9 partner_handle", L"get user bob fullname"}, {Partner(0, L"9", CALL_UNKNOWN)}},
      {"duration while no call is tracked",
       {}, L"CALL 42 DURATION 17",
       {L"get call 42 partner_handle", L"get call 42 type", L"get call 42 status",
        L"get call 42 conf_participants_count"}, {}},
      {"duration while a call is tracked", {L"CALL 1 STATUS RINGING"}, L"CALL 42 DURATION 17", {}, {}},
      {"conference of two", {L"CALL 1 STATUS INPROGRESS"}, L"CALL 1 CONF_PARTICIPANTS_COUNT 2",
       {L"get call 1 conf_participant 0", L"get call 1 conf_participant 1"}, {}},
      {"conference count out of range", {L"CALL 1 STATUS INPROGRESS"},
       L"CALL 1 CONF_PARTICIPANTS_COUNT 99999999999999999999999",
       {L"get call 1 conf_participant 0", L"get call 1 conf_participant 1"}, {}},
      {"conference count negative out of range", {L"CALL 1 STATUS INPROGRESS"},
       L"CALL 1 CONF_PARTICIPANTS_COUNT -99999999999999999999999", {}, {}},
      {"conference of one", {L"CALL 1 STATUS INPROGRESS"}, L"CALL 1 CONF_PARTICIPANTS_COUNT 1", {}, {}},
      {"conference count while no call is tracked", {}, L"CALL 1 CONF_PARTICIPANTS_COUNT 3", {}, {}},
      {"one dtmf key takes a slot", {}, L"CALL 3 DTMF 5", {L"get call 3 partner_handle"}, {}},
      {"dtmf of two characters", {}, L"CALL 3 DTMF 55", {}, {}},
      {"dtmf out of range", {}, L"CALL 3 DTMF 99999999999999999999", {}, {}},
      {"no property", {}, L"CALL 1234", {}, {}},
      {"property without a value", {}, L"CALL 1234 STATUS", {}, {}},
      {"unknown property", {}, L"CALL 1234 VIDEO_STATUS VIDEO_NONE", {}, {}},
      {"conf participant is not used", {L"CALL 1 STATUS INPROGRESS"}, L"CALL 1 CONF_PARTICIPANT 0 bob", {}, {}},
  });
}

// Fills every slot with a ringing call. One more call is still posted, with slot -1, and stays out
// of the table, while the partner map still records its partner.
TEST(SkypeParserCalls, TableFullStillPostsWithMinusOne) {
  ClientHarness h;
  h.StartAndAttach();
  // Ids start at 100 so each is distinct and takes its own slot.
  for (int i = 0; i < CCallTable::kSlots; ++i) h.Receive(L"CALL " + std::to_wstring(100 + i) + L" STATUS RINGING");
  h.Queued();
  h.posted.clear();
  h.Receive(L"CALL 999 STATUS INPROGRESS");
  EXPECT_THAT(h.posted, ElementsAre(Status(-1, L"999", CALL_INPROGRESS)));
  EXPECT_EQ(h.client->Calls().Find(L"999"), -1);
  h.Receive(L"CALL 999 PARTNER_HANDLE zed");
  EXPECT_EQ(h.posted.back(), Partner(-1, L"999", CALL_UNKNOWN));
  EXPECT_EQ(h.client->Partners().Get(L"999"), L"zed") << "the lasting map still learns the partner";
}

// REMOTEHOLD is recorded as CALL_ONHOLD, and status words match in any case. An INCOMING_ TYPE in
// any case sets IsIncoming, and an OUTGOING_ one clears it. A partner handle lands in the call
// table, the lasting partner map and the contact directory (with an empty full name).
TEST(SkypeParserCalls, CallStatusRecordsAndTypeSetsIncoming) {
  ClientHarness h;
  h.StartAndAttach();
  h.Receive(L"CALL 1234 STATUS REMOTEHOLD");
  EXPECT_EQ(h.client->Calls().StatusOf(L"1234"), CALL_ONHOLD);
  h.Receive(L"CALL 1234 STATUS inprogress");
  EXPECT_EQ(h.client->Calls().StatusOf(L"1234"), CALL_INPROGRESS);
  struct TypeCase {
    const wchar_t* text;
    bool incoming;
  };
  const TypeCase types[] = {
      {L"CALL 1234 TYPE INCOMING_PSTN", true}, {L"CALL 1234 TYPE OUTGOING_P2P", false},
      {L"CALL 1234 TYPE incoming_p2p", true},  {L"CALL 1234 TYPE OUTGOING_PSTN", false},
      {L"CALL 1234 TYPE INCOMING_P2P", true},
  };
  for (const TypeCase& t : types) {
    h.Receive(t.text);
    EXPECT_EQ(h.client->IsIncoming(), t.incoming) << WideToUtf8(t.text);
  }
  h.Receive(L"CALL 1234 PARTNER_HANDLE bob");
  EXPECT_EQ(h.client->Calls().PartnerOf(L"1234"), L"bob");
  EXPECT_EQ(h.client->Partners().Get(L"1234"), L"bob");
  EXPECT_THAT(h.client->Contacts().Entries(), ElementsAre(Pair(L"bob", L"")));
}

// Only a newer Skype is polled. Each status text restarts a 1000 ms one-shot timer. When it fires,
// it stops and queries the status of every tracked call except finished ones: call 3 is skipped.
TEST(SkypeParserCalls, StatusPollWithNewerSkype) {
  ClientHarness h;
  h.StartAndAttach();
  h.Receive(L"CALL 1 STATUS INPROGRESS");
  EXPECT_FALSE(h.timers.IsRunning(SkypeTimer::StatusPoll)) << "an old Skype is not polled";
  h.Receive(kNewer);
  for (const wchar_t* t : {L"CALL 1 STATUS INPROGRESS", L"CALL 2 STATUS RINGING", L"CALL 3 STATUS RINGING",
                           L"CALL 3 STATUS FINISHED", L"CALL 4 STATUS ONHOLD"})
    h.Receive(t);  // FakeTimers checks each restart kills the running timer first
  EXPECT_EQ(h.timers.running.at(SkypeTimer::StatusPoll), 1000u);
  h.Queued();
  h.client->OnStatusPollTimer();
  EXPECT_FALSE(h.timers.IsRunning(SkypeTimer::StatusPoll)) << "one-shot";
  EXPECT_THAT(h.Queued(), ElementsAre(L"get call 1 status", L"get call 2 status", L"get call 4 status"));
}

// A USERS list queries each handle's full name and skips empty tokens. BUDDYSTATUS 2 or 3 queries
// the full name; BUDDYSTATUS 1 for a known user, or an overflowing value, queues nothing.
// CURRENTUSERHANDLE posts Ready.
TEST(SkypeParserUsers, UserAndContactNotifications) {
  RunParseCases({
      {"users list", {}, L"USERS alice, bob, carol",
       {L"get user alice fullname", L"get user bob fullname", L"get user carol fullname"}, {}},
      {"single user", {}, L"USERS alice", {L"get user alice fullname"}, {}},
      {"users list with stray separators", {}, L"USERS alice, , bob,   carol",
       {L"get user alice fullname", L"get user bob fullname", L"get user carol fullname"}, {}},
      {"buddy status 2", {}, L"USER dave BUDDYSTATUS 2", {L"get user dave fullname"}, {}},
      {"buddy status 3", {}, L"USER dave BUDDYSTATUS 3", {L"get user dave fullname"}, {}},
      {"buddy status 1", {L"USERS dave"}, L"USER dave BUDDYSTATUS 1", {}, {}},
      {"buddy status out of range", {}, L"USER dave BUDDYSTATUS 4294967298", {}, {}},
      {"online status is not used", {}, L"USER dave ONLINESTATUS ONLINE", {}, {}},
      {"current user handle", {}, L"CURRENTUSERHANDLE me", {}, {SkypeEvent::Ready()}},
  });
}

// Contacts keep the order they were first seen, starting with the call partner. Full names are
// trimmed but keep inner spaces. An empty FULLNAME leaves an empty name, so "me" ends with "".
// carol is absent after BUDDYSTATUS 1, dave is added by BUDDYSTATUS 2, and a lower-case line still
// records erin's name.
TEST(SkypeParserUsers, ContactDirectoryFollowsNotifications) {
  ClientHarness h;
  h.StartAndAttach();
  h.Receive(L"CURRENTUSERHANDLE me");
  h.Receive(L"CALL 1 PARTNER_HANDLE bob");
  for (const wchar_t* t : {L"USERS alice, bob, carol, me", L"USER alice FULLNAME Alice  Smith ",
                           L"USER carol FULLNAME", L"USER bob FULLNAME Robert", L"USER me FULLNAME Myself",
                           L"USER me fullname", L"USER dave BUDDYSTATUS 2", L"USER carol BUDDYSTATUS 1",
                           L"user erin fullname Erin"})
    h.Receive(t);
  EXPECT_THAT(h.client->Contacts().Entries(),
              ElementsAre(Pair(L"bob", L""), Pair(L"alice", L"Alice  Smith"), Pair(L"me", L""),
                          Pair(L"dave", L""), Pair(L"erin", L"Erin")));
  EXPECT_EQ(h.client->CurrentUserHandle(), L"me");
}

// The attach attempt fails, so no friends search was issued and a USERS list adds no contacts.
// ParseNotification is called directly because no window has attached.
TEST(SkypeParserUsers, UsersBeforeFriendsSearchIsIgnored) {
  ClientHarness h;
  ASSERT_TRUE(h.client->Start(h.told));
  h.client->OnAttach(kSkypeWindow, CSkypeClient::kAttachNotAvailable);
  // Reaches the parser directly: nobody has attached, so no search was issued.
  h.client->ParseNotification(L"USERS alice, bob");
  EXPECT_THAT(h.client->Contacts().Entries(), IsEmpty());
}

// A 20000-entry list is read to its end, in order.
TEST(SkypeParserUsers, LongUsersListIsReadWhole) {
  ClientHarness h;
  h.StartAndAttach();
  std::wstring list = L"USERS u0";
  for (int i = 1; i < 20000; ++i) list += L", u" + std::to_wstring(i);
  h.Receive(list);
  const auto entries = h.client->Contacts().Entries();
  ASSERT_EQ(entries.size(), 20000u);
  EXPECT_EQ(entries.back().first, L"u19999");
}

// Each status text sets both the client's and the auto-reply's user status; CONNECTING reads as
// USER_UNKNOWN. Only CONNSTATUS LOGGEDOUT, in any case, detaches the client; USERSTATUS LOGGEDOUT
// does not. In every case the send queue stays enabled.
TEST(SkypeParserStatus, ConnectionAndUserStatus) {
  struct Case {
    const wchar_t* text;
    int code;
    bool attachedAfter;
  };
  const Case cases[] = {
      {L"CONNSTATUS ONLINE", USER_ONLINE, true},      {L"USERSTATUS away", USER_AWAY, true},
      {L"USERSTATUS NA", USER_NA, true},              {L"USERSTATUS DND", USER_DND, true},
      {L"USERSTATUS SKYPEME", USER_SKYPEME, true},    {L"USERSTATUS INVISIBLE", USER_INVISIBLE, true},
      {L"CONNSTATUS OFFLINE", USER_OFFLINE, true},    {L"CONNSTATUS CONNECTING", USER_UNKNOWN, true},
      {L"USERSTATUS LOGGEDOUT", USER_LOGGEDOUT, true}, {L"CONNSTATUS LOGGEDOUT", USER_LOGGEDOUT, false},
      {L"connstatus loggedout", USER_LOGGEDOUT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.text));
    ClientHarness h;
    h.StartAndAttach();
    // DND is set first so every case shows a change of status.
    h.Receive(L"USERSTATUS DND");
    h.Receive(c.text);
    EXPECT_EQ(h.client->UserStatus(), c.code);
    EXPECT_EQ(h.client->AutoReply().UserStatus(), c.code) << "the auto-reply learns every status";
    EXPECT_EQ(h.client->IsAttached(), c.attachedAfter);
    EXPECT_TRUE(h.client->Queue().IsEnabled());
  }
}

// Expectations for the version text: 6.21 and below are older and 6.22 and above newer. "6" alone
// is older and "7" newer. "6..22" and ".7" are newer, while "...", "-7.40" and "x.y" are not.
// Overflowing parts count as newer, and leading zeros are ignored.
TEST(SkypeParserVersion, NewerSkypeFromVersionText) {
  struct Case {
    std::wstring version;
    bool newer;
  };
  const Case cases[] = {
      {L"5.10.0.116", false}, {L"6.21.0.104", false}, {L"6.22.0.107", true}, {L"7.0.0.102", true},
      {L"6.30", true},        {L"6", false},          {L"7", true},          {L"6..22", true},
      {L".7", true},          {L"...", false},        {L"-7.40", false},     {L"x.y", false},
      {L"6.99999999999999999999", true},             {L"99999999999999999999.0", true},
      {L"7." + std::wstring(400, L'9'), true},       {L"6." + std::wstring(300, L'0') + L"22", true},
      {L"5" + std::wstring(300, L'.'), false},
  };
  // The trace is cut to 40 characters so the long versions stay readable.
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.version.substr(0, 40)));
    ClientHarness h;
    h.StartAndAttach();
    h.Receive(L"SKYPEVERSION " + c.version);
    EXPECT_EQ(h.client->IsNewerSkype(), c.newer);
    // An older version text later on must not clear the newer flag.
    h.Receive(L"SKYPEVERSION 5.0.0.1");
    EXPECT_EQ(h.client->IsNewerSkype(), c.newer) << "never cleared";
  }
}

// A device is posted only when its name changes, compared without case. MINIMIZED and hidden post
// the minimized state, NORMAL the normal state, and MAXIMIZED nothing. ERROR 589 posts AudioFailed
// only while a call is in progress. A RECEIVED message, under either keyword, queries its chat
// name, and the STATUS property is case-sensitive. A CALLS list queries each non-empty token,
// untrimmed (hence "get call  13 status"), and only when the list changed.
TEST(SkypeParserOther, DevicesWindowChatsErrorsAndCallLists) {
  RunParseCases({
      {"audio in", {}, L"AUDIO_IN Microphone (USB)", {}, {SkypeEvent::Device(SkypeDevice::Microphone)}},
      {"audio out", {}, L"AUDIO_OUT Speakers", {}, {SkypeEvent::Device(SkypeDevice::Speaker)}},
      {"audio out differing only in case", {L"AUDIO_OUT Speakers"}, L"AUDIO_OUT SPEAKERS", {}, {}},
      {"audio out changed", {L"AUDIO_OUT Speakers"}, L"AUDIO_OUT Headset", {}, {SkypeEvent::Device(SkypeDevice::Speaker)}},
      {"window minimized", {}, L"WINDOWSTATE MINIMIZED", {}, {SkypeEvent::Window(SKYPE_WINDOW_MINIMIZED)}},
      {"window hidden", {}, L"WINDOWSTATE hidden", {}, {SkypeEvent::Window(SKYPE_WINDOW_MINIMIZED)}},
      {"window normal", {}, L"WINDOWSTATE NORMAL", {}, {SkypeEvent::Window(SKYPE_WINDOW_NORMAL)}},
      {"window maximized", {}, L"WINDOWSTATE MAXIMIZED", {}, {}},
      {"audio error during a call", {L"CALL 1 STATUS INPROGRESS"}, L"ERROR 589 ALTER CALL: unable to alter input",
       {}, {SkypeEvent::AudioFailed()}},
      {"audio error while the call is on hold", {L"CALL 1 STATUS ONHOLD"}, L"ERROR 589 ALTER CALL", {}, {}},
      {"audio error without a call", {}, L"ERROR 589 ALTER CALL", {}, {}},
      {"other error", {L"CALL 1 STATUS INPROGRESS"}, L"ERROR 68 Access denied", {}, {}},
      {"error code out of range", {L"CALL 1 STATUS INPROGRESS"}, L"ERROR 4294967885 x", {}, {}},
      {"received chat message", {}, L"CHATMESSAGE 55 STATUS RECEIVED", {L"get chatmessage 55 chatname"}, {}},
      {"received message, old keyword", {}, L"MESSAGE 56 STATUS RECEIVED", {L"get chatmessage 56 chatname"}, {}},
      {"sent chat message", {}, L"CHATMESSAGE 55 STATUS SENT", {}, {}},
      {"status word case matters", {}, L"CHATMESSAGE 55 status RECEIVED", {}, {}},
      {"calls list", {}, L"CALLS 12, 13,14", {L"get call 12 status", L"get call  13 status", L"get call 14 status"}, {}},
      {"same calls list again", {L"CALLS 12, 13"}, L"CALLS 12, 13", {}, {}},
      {"changed calls list", {L"CALLS 12, 13"}, L"CALLS 13", {L"get call 13 status"}, {}},
      {"calls list with empty tokens", {}, L"CALLS ,12,,", {L"get call 12 status"}, {}},
      {"unknown keyword", {}, L"GROUP 7 NROFUSERS 3", {}, {}},
      {"no space", {}, L"OK", {}, {}},
      {"only spaces", {}, L"      ", {}, {}},
      {"keyword and spaces", {}, L"  CALL     ", {}, {}},
  });
}

// DIALOG and LEGACY_DIALOG in upper case set ChatName. A lower-case text, another status or no
// property leaves it empty.
TEST(SkypeParserOther, ChatDialogIsNamedWithCase) {
  struct Case {
    const wchar_t* text;
    const wchar_t* chatName;
  };
  const Case cases[] = {
      {L"CHAT #a/$b;1 status dialog", L""},
      {L"CHAT #a/$b;1 STATUS DIALOG", L"#a/$b;1"},
      {L"CHAT #a/$b;2 STATUS LEGACY_DIALOG", L"#a/$b;2"},
      {L"CHAT #a/$b;3 STATUS MULTI_SUBSCRIBED", L""},
      {L"CHAT #a/$b;4", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.text));
    ClientHarness h;
    h.StartAndAttach();
    h.Receive(c.text);
    EXPECT_EQ(h.client->ChatName(), c.chatName);
  }
}

}  // namespace
}  // namespace tovik::skypetest

namespace tovik::skypetest {
namespace {

// The parser on its own: one text and a model in, the changes and what follows out.
TEST(SkypeParserResult, OneTextWithoutAClient) {
  // ParseNotification works alone: it takes a text and a model and returns a ParseResult
  // describing commands, events and state changes without sending anything. In the first case, the
  // command {L"7", true} is the redirection of call 7 and comes before the queries.
  struct Case {
    const char* name;
    bool newerSkype;
    std::wstring text;
    std::vector<SkypeOutgoing> commands;
    std::vector<SkypeEvent> events;
    std::optional<int> userStatus;
    bool loggedOut;
    std::optional<std::wstring> chatOpened, messageChat;
    bool restartStatusPoll;
  };
  const Case cases[] = {
      {"in progress: the redirection comes first, the new slot's query last", false, L"CALL 7 STATUS INPROGRESS",
       {{L"7", true}, {L"get call 7 type", false}, {L"get call 7 target_identity", false},
        {L"get call 7 partner_handle", false}, {L"get call 7 partner_handle", false}},
       {Status(0, L"7", CALL_INPROGRESS)}, {}, false, {}, {}, false},
      {"a newer Skype's status restarts the poll", true, L"CALL 7 STATUS RINGING",
       {{L"get call 7 type", false}, {L"get call 7 partner_handle", false}},
       {Status(0, L"7", CALL_RINGING)}, {}, false, {}, {}, true},
      {"chat name of a message, spaces kept", false, L"CHATMESSAGE 5 CHATNAME  #team chat ", {}, {}, {}, false, {},
       L"#team chat", false},
      {"opened chat", false, L"CHAT #c STATUS LEGACY_DIALOG", {}, {}, {}, false, L"#c", {}, false},
      {"connection logged out", false, L"CONNSTATUS LOGGEDOUT", {}, {}, USER_LOGGEDOUT, true, {}, {}, false},
      {"user logged out", false, L"USERSTATUS LOGGEDOUT", {}, {}, USER_LOGGEDOUT, false, {}, {}, false},
      {"window state", false, L"WINDOWSTATE NORMAL", {}, {SkypeEvent::Window(SKYPE_WINDOW_NORMAL)}, {}, false, {},
       {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CContactDirectory contacts;
    // A model over an empty contact directory with a clock fixed at 100.
    CSkypeModel model(contacts, [] { return std::int64_t{100}; });
    // Set directly here, since there is no client to learn it from a version text.
    model.newerSkype = c.newerSkype;
    const ParseResult r = ParseNotification(c.text, model);
    EXPECT_EQ(r.commands, c.commands);
    EXPECT_EQ(r.events, c.events);
    EXPECT_EQ(r.userStatus, c.userStatus);
    EXPECT_EQ(r.loggedOut, c.loggedOut);
    EXPECT_EQ(r.chatOpened, c.chatOpened);
    EXPECT_EQ(r.messageChat, c.messageChat);
    EXPECT_EQ(r.restartStatusPoll, c.restartStatusPoll);
  }
}

}  // namespace
}  // namespace tovik::skypetest
