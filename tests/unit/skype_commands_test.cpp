// Call control (audio redirection, calls, chats) and the chat auto-reply.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "skype/SkypeCodes.h"
#include "skype_fakes.h"

namespace tovik::skypetest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Build the two commands RedirectAudio queues for a call id; the table-driven cases compare
// against them.
std::wstring Mic(const std::wstring& id) { return L"alter call " + id + L" set_capture_mic port=\"38377\""; }
std::wstring Out(const std::wstring& id) {
  return L"alter call " + id + L" set_output soundcard=\"default\", port=\"38376\"";
}

// RedirectAudio queues a capture command and an output command and adds the id to a
// space-separated list with a trailing space. An id already listed is not added again. Ids are
// compared whole, so "123" is not taken as already present inside "1234 ".
TEST(SkypeRedirect, CommandsAndRedirectedList) {
  ClientHarness h;
  h.StartAndAttach();
  h.client->RedirectAudio(L"1234");
  EXPECT_THAT(h.Queued(), ElementsAre(L"alter call 1234 set_capture_mic port=\"38377\"",
                                      L"alter call 1234 set_output soundcard=\"default\", port=\"38376\""));
  h.client->RedirectAudio(L"1234");
  EXPECT_EQ(h.client->RedirectedCalls(), L"1234 ") << "the same call is listed once";
  h.client->RedirectAudio(L"123");
  h.client->RedirectAudio(L"12");
  h.client->RedirectAudio(L"23");
  EXPECT_EQ(h.client->RedirectedCalls(), L"1234 123 12 23 ") << "whole ids are compared, not substrings";
}

// When the recording path does not take Skype's streams, an in-progress call queues only the
// queries about the call and nothing is redirected or listed. partner_handle is asked twice, as in
// the matching parser case.
TEST(SkypeRedirect, DeviceCaptureSendsNothing) {
  ClientHarness h;
  h.skypeStreams = false;
  h.StartAndAttach();
  h.Receive(L"CALL 1234 STATUS INPROGRESS");
  EXPECT_THAT(h.Queued(), ElementsAre(L"get call 1234 type", L"get call 1234 target_identity",
                                      L"get call 1234 partner_handle", L"get call 1234 partner_handle"));
  EXPECT_EQ(h.client->RedirectedCalls(), L"");
}

// RedirectAgain repeats both commands for every listed call, in list order, but only while some
// tracked call is in progress. In the first case, 11 has finished but is still repeated alongside
// 12. A call on hold alone, or a ringing call that was never redirected, queues nothing.
TEST(SkypeRedirect, RedirectAgainRepeatsEveryListedCallWhileOneIsInProgress) {
  struct Case {
    const char* name;
    std::vector<std::pair<const wchar_t*, const wchar_t*>> calls;  // id, status word
    std::vector<std::wstring> expected;
  };
  const Case cases[] = {
      {"two calls, one in progress", {{L"11", L"INPROGRESS"}, {L"12", L"INPROGRESS"}, {L"11", L"FINISHED"}},
       {Mic(L"11"), Out(L"11"), Mic(L"12"), Out(L"12")}},
      {"only call on hold", {{L"11", L"INPROGRESS"}, {L"11", L"ONHOLD"}}, {}},
      {"nothing redirected", {{L"11", L"RINGING"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientHarness h;
    h.StartAndAttach();
    for (const auto& [id, word] : c.calls) h.Receive(std::wstring(L"CALL ") + id + L" STATUS " + word);
    // Discards what the notifications queued, so only RedirectAgain's commands are compared.
    h.Queued();
    h.client->RedirectAgain();
    EXPECT_THAT(h.Queued(), ::testing::ElementsAreArray(c.expected));
  }
}

// Two threads call RedirectAgain while this thread keeps adding ids. The list must still start
// with 11 and hold each of its 8 ids exactly once.
TEST(SkypeRedirect, RedirectAgainFromAnotherThread) {
  ClientHarness h;
  h.StartAndAttach();
  h.Receive(L"CALL 11 STATUS INPROGRESS");
  h.Queued();
  // The audio receivers call it from their own threads while the UI thread goes on.
  std::function<void()> onStreamClosed = [&] { h.client->RedirectAgain(); };
  std::thread a(onStreamClosed), b(onStreamClosed);
  // i % 7 cycles through c0..c6, so 193 of the 200 calls repeat an id that is already listed.
  for (int i = 0; i < 200; ++i) h.client->RedirectAudio(L"c" + std::to_wstring(i % 7));
  a.join();
  b.join();
  const std::wstring list = h.client->RedirectedCalls();
  EXPECT_EQ(list.substr(0, 3), L"11 ");
  EXPECT_EQ(Split(TrimW(list), L" ").size(), 8u) << "each id once";
}

// ResetCallState empties the redirect list and the call table and clears the incoming flag, but
// the partner map survives. With no tracked call in progress, RedirectAgain then queues nothing.
TEST(SkypeRedirect, ResetCallStateKeepsPartnerMap) {
  ClientHarness h;
  h.StartAndAttach();
  h.Receive(L"CALL 11 STATUS INPROGRESS");
  h.Receive(L"CALL 11 TYPE INCOMING_P2P");
  h.Receive(L"CALL 11 PARTNER_HANDLE bob");
  h.client->ResetCallState();
  EXPECT_EQ(h.client->RedirectedCalls(), L"");
  EXPECT_EQ(h.client->Calls().Find(L"11"), -1);
  EXPECT_FALSE(h.client->IsIncoming());
  EXPECT_EQ(h.client->Partners().MapList(L"11"), L"bob");
  h.Queued();
  h.client->RedirectAgain();
  EXPECT_THAT(h.Queued(), IsEmpty());
}

// Before attach, CallUser is refused because nothing can be queued. After attach, an empty handle
// still queues "call ". A chat message has two spaces after the keyword. QueryFullName trims the
// handle, and a handle of only whitespace queues no query.
TEST(SkypeCallControl, CommandTexts) {
  ClientHarness h;
  EXPECT_FALSE(h.client->CallUser(L"bob")) << "not attached: the command is refused";
  h.StartAndAttach();
  EXPECT_TRUE(h.client->CallUser(L"bob"));
  EXPECT_TRUE(h.client->CallUser(L""));
  h.client->SendChatMessage(L"#a/$b;1", L"hello there");
  h.client->QueryFullName(L"  carol ");
  h.client->QueryFullName(L" \t ");
  EXPECT_THAT(h.Queued(), ElementsAre(L"call bob", L"call ", L"chatmessage  #a/$b;1 hello there",
                                      L"get user carol fullname"));
}

// Records each completion of a chat opening.
struct ChatDone {
  // One entry per completion: whether the chat opened, and its name (empty on failure).
  std::vector<std::pair<bool, std::wstring>> calls;
  CSkypeClient::ChatOpened Callback() {
    return [this](bool opened, const std::wstring& chat) { calls.emplace_back(opened, chat); };
  }
};

// OpenChatWith queues "chat create" and starts ChatOpen at 9000 ms. Only an upper-case "STATUS
// DIALOG" report counts. The first such report queues "open chat" and restarts the timer at 200
// ms. The callback waits for that timer, so a second report during the pause opens nothing.
TEST(SkypeOpenChat, ReportedChatIsOpenedThenTheCallerResumes) {
  ClientHarness h;
  h.StartAndAttach();
  ChatDone done;
  ASSERT_TRUE(h.client->OpenChatWith(L"bob", done.Callback()));
  EXPECT_THAT(h.Queued(), ElementsAre(L"chat create bob"));
  EXPECT_EQ(h.timers.running.at(SkypeTimer::ChatOpen), 9000u);
  h.Receive(L"CHAT #other;1 status dialog");  // not the form Skype reports an opened chat in
  h.Receive(L"CHAT #me/$bob;9 STATUS DIALOG");
  EXPECT_THAT(h.Queued(), ElementsAre(L"open chat #me/$bob;9"));
  EXPECT_EQ(h.timers.running.at(SkypeTimer::ChatOpen), 200u) << "a pause before the caller goes on";
  EXPECT_THAT(done.calls, IsEmpty());
  h.Receive(L"CHAT #me/$bob;10 STATUS DIALOG");
  EXPECT_THAT(h.Queued(), IsEmpty()) << "one opening opens one chat";
  // The 200 ms timer firing reports success with the first reported chat, stops the timer and ends
  // the opening.
  h.client->OnTimer(SkypeTimer::ChatOpen);
  EXPECT_THAT(done.calls, ElementsAre(std::make_pair(true, std::wstring(L"#me/$bob;9"))));
  EXPECT_FALSE(h.timers.IsRunning(SkypeTimer::ChatOpen));
  EXPECT_FALSE(h.client->IsOpeningChat());
}

// If the 9000 ms timer fires with no report, the callback gets false and an empty name. A report
// arriving later queues nothing and calls nothing.
TEST(SkypeOpenChat, TimeOutWithoutReport) {
  ClientHarness h;
  h.StartAndAttach();
  ChatDone done;
  ASSERT_TRUE(h.client->OpenChatWith(L"bob", done.Callback()));
  h.Queued();
  h.client->OnTimer(SkypeTimer::ChatOpen);
  EXPECT_THAT(done.calls, ElementsAre(std::make_pair(false, std::wstring())));
  EXPECT_FALSE(h.timers.IsRunning(SkypeTimer::ChatOpen));
  h.Receive(L"CHAT #me/$bob;9 STATUS DIALOG");  // too late: nobody waits for it
  EXPECT_THAT(h.Queued(), IsEmpty());
  EXPECT_EQ(done.calls.size(), 1u);
}

// Only one opening may run at a time: a second request is refused both while waiting for the
// report and during the 200 ms pause, and the refused callback is never called. Once the first
// completes, a new opening starts normally.
TEST(SkypeOpenChat, SecondOpeningWhileOneRunsIsRefused) {
  ClientHarness h;
  h.StartAndAttach();
  ChatDone first, second;
  ASSERT_TRUE(h.client->OpenChatWith(L"bob", first.Callback()));
  EXPECT_FALSE(h.client->OpenChatWith(L"carol", second.Callback())) << "while waiting for the chat";
  h.Receive(L"CHAT #me/$bob;9 STATUS DIALOG");
  EXPECT_FALSE(h.client->OpenChatWith(L"carol", second.Callback())) << "during the pause after it";
  EXPECT_THAT(h.Queued(), ElementsAre(L"chat create bob", L"open chat #me/$bob;9"));
  h.client->OnTimer(SkypeTimer::ChatOpen);
  EXPECT_EQ(first.calls.size(), 1u);
  EXPECT_THAT(second.calls, IsEmpty());
  // Over: the next one may start, also from the completion itself.
  EXPECT_TRUE(h.client->OpenChatWith(L"carol", second.Callback()));
  EXPECT_THAT(h.Queued(), ElementsAre(L"chat create carol"));
}

// Started but not attached: the create command cannot be queued, so OpenChatWith fails without
// starting a timer or leaving an opening behind.
TEST(SkypeOpenChat, NothingWaitsWhenTheCommandCannotBeQueued) {
  ClientHarness h;
  ASSERT_TRUE(h.client->Start(h.told));
  ChatDone done;
  EXPECT_FALSE(h.client->OpenChatWith(L"bob", done.Callback())) << "not attached";
  EXPECT_FALSE(h.timers.IsRunning(SkypeTimer::ChatOpen));
  EXPECT_FALSE(h.client->IsOpeningChat());
}

// The auto-reply through the client's receive path: status texts, then the chat name
// answers Skype sends for received messages.
TEST(SkypeChatAutoReply, RepliesByStatusAndSettings) {
  // settings overrides the harness defaults (chatreply 1, onlinereply 0, notonlinereply 1), texts
  // are fed in order, and replies lists the expected chat messages in order.
  struct Case {
    const char* name;
    std::map<std::wstring, int> settings;  // overrides of the defaults
    std::vector<std::wstring> texts;
    std::vector<std::wstring> replies;
  };
  const std::wstring r1 = L"CHATMESSAGE 1 CHATNAME #me/$alice;1";
  const std::wstring r2 = L"CHATMESSAGE 2 CHATNAME #me/$alice;1";
  const std::wstring b1 = L"CHATMESSAGE 3 CHATNAME #me/$bob;2";
  const std::wstring reply = L"/me is not available for chat.";
  // Rules shown by these cases: each chat is answered once per user status, and a status change
  // re-arms every chat. Online replies need onlinereply, and Invisible or offline never reply. A
  // chat first seen while invisible stays pending and is answered on its next message after a
  // status change. Chat names match without case, but the CHATNAME property must be upper case. A
  // chat name keeps its inner spaces but loses its ends.
  const Case cases[] = {
      {"away: first message answered, second not", {}, {L"USERSTATUS AWAY", r1, r2},
       {L"chatmessage  #me/$alice;1 " + reply}},
      {"online with defaults: nothing", {}, {L"USERSTATUS ONLINE", r1, r2}, {}},
      {"online with online replies on", {{L"onlinereply", 1}}, {L"USERSTATUS ONLINE", r1, r2},
       {L"chatmessage  #me/$alice;1 " + reply}},
      {"away then na re-arms every chat", {}, {L"USERSTATUS AWAY", r1, b1, L"USERSTATUS NA", r2, b1},
       {L"chatmessage  #me/$alice;1 " + reply, L"chatmessage  #me/$bob;2 " + reply,
        L"chatmessage  #me/$alice;1 " + reply, L"chatmessage  #me/$bob;2 " + reply}},
      {"invisible: nothing whatever the settings", {{L"onlinereply", 1}}, {L"USERSTATUS INVISIBLE", r1}, {}},
      {"offline: nothing", {{L"onlinereply", 1}}, {L"CONNSTATUS OFFLINE", r1}, {}},
      {"chat first seen while invisible waits for a status change", {}, {L"USERSTATUS INVISIBLE", r1, L"USERSTATUS DND", r2},
       {L"chatmessage  #me/$alice;1 " + reply}},
      {"replies off", {{L"chatreply", 0}}, {L"USERSTATUS AWAY", r1}, {}},
      {"not-online replies off", {{L"notonlinereply", 0}}, {L"USERSTATUS AWAY", r1}, {}},
      {"chat names compared without case", {}, {L"USERSTATUS AWAY", r1, L"CHATMESSAGE 4 CHATNAME #ME/$ALICE;1"},
       {L"chatmessage  #me/$alice;1 " + reply}},
      {"property compared with its case", {}, {L"USERSTATUS AWAY", L"CHATMESSAGE 1 chatname #me/$alice;1"}, {}},
      {"chat name with spaces kept whole", {}, {L"USERSTATUS AWAY", L"chatmessage 9  CHATNAME   my  team chat  "},
       {L"chatmessage  my  team chat " + reply}},
      {"old keyword", {}, {L"USERSTATUS SKYPEME", L"MESSAGE 5 CHATNAME #x"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientHarness h;
    // Overrides are written before Start, so the client's first reading already sees them.
    for (const auto& [name, value] : c.settings) h.numbers[name] = value;
    h.StartAndAttach();
    for (const std::wstring& t : c.texts) h.Receive(t);
    std::vector<std::wstring> replies;
    // Keeps only the auto-replies, recognised by the "chatmessage" keyword followed by two spaces;
    // the chat-name queries are dropped.
    for (const std::wstring& cmd : h.Queued())
      if (cmd.rfind(L"chatmessage  ", 0) == 0) replies.push_back(cmd);
    EXPECT_THAT(replies, ::testing::ElementsAreArray(c.replies));
  }
}

// Settings and reply text are read when a message arrives. The first message, while online with
// online replies off, leaves #c pending. After the setting and text change, the next message is
// answered with the new text and #c is no longer pending.
TEST(SkypeChatAutoReply, SettingsAreReadAtTheMomentOfTheReply) {
  ClientHarness h;
  h.StartAndAttach();
  h.Receive(L"USERSTATUS ONLINE");
  h.Receive(L"CHATMESSAGE 1 CHATNAME #c");
  EXPECT_TRUE(h.client->AutoReply().IsPending(L"#c")) << "not answered, still pending";
  h.numbers[L"onlinereply"] = 1;
  h.replyText = L"back at five";
  h.Receive(L"CHATMESSAGE 2 CHATNAME #c");
  EXPECT_THAT(h.Queued(), ElementsAre(L"chatmessage  #c back at five"));
  EXPECT_FALSE(h.client->AutoReply().IsPending(L"#c"));
}

// A received message is first answered with a query for its chat name; only the CHATNAME answer
// triggers the reply.
TEST(SkypeChatAutoReply, ReceivedMessageAsksForItsChatName) {
  ClientHarness h;
  h.StartAndAttach();
  h.Receive(L"USERSTATUS AWAY");
  h.Receive(L"CHATMESSAGE 77 STATUS RECEIVED");
  EXPECT_THAT(h.Queued(), ElementsAre(L"get chatmessage 77 chatname"));
  h.Receive(L"CHATMESSAGE 77 CHATNAME #c");
  EXPECT_THAT(h.Queued(), ElementsAre(L"chatmessage  #c /me is not available for chat."));
}

}  // namespace
}  // namespace tovik::skypetest
