// The attach handshake, the command queue and its delivery, the receive path and the
// ping supervision of the Skype client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "skype/QueuedTimers.h"
#include "skype/CommandQueue.h"
#include "skype_fakes.h"

namespace tovik::skypetest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Checks that Push succeeds only while the queue is enabled and the text is non-empty, that
// disabling keeps what is stored but makes Pop hand out nothing, and that Clear drops everything.
TEST(SkypeCommandQueue, AcceptsAndHandsOutOnlyWhileEnabled) {
  CCommandQueue queue;
  std::wstring out;
  EXPECT_FALSE(queue.Push(L"ping")) << "the queue starts disabled";
  queue.SetEnabled(true);
  EXPECT_FALSE(queue.Push(L"")) << "empty commands are refused";
  EXPECT_TRUE(queue.Push(L"a"));
  EXPECT_TRUE(queue.Push(L"b"));
  // Disabling keeps "a" and "b" stored, while "c" pushed during the pause is refused and never
  // comes out later.
  queue.SetEnabled(false);
  EXPECT_FALSE(queue.Push(L"c"));
  EXPECT_FALSE(queue.Pop(out)) << "a disabled queue hands out nothing";
  queue.SetEnabled(true);
  ASSERT_TRUE(queue.Pop(out));
  EXPECT_EQ(out, L"a") << "commands kept while disabled come out again, oldest first";
  ASSERT_TRUE(queue.Pop(out));
  EXPECT_EQ(out, L"b");
  EXPECT_FALSE(queue.Pop(out));
  // The result of Push is not checked here; whatever "d" did, Clear leaves nothing for the final
  // Pop.
  queue.Push(L"d");
  queue.Clear();
  EXPECT_FALSE(queue.Pop(out));
}

// A second Start on a started client still returns true, but it neither reopens the wire nor
// broadcasts Discover again; one Stop closes the single open.
TEST(SkypeClientStart, StartTwiceCreatesNothingNew) {
  ClientHarness h;
  EXPECT_TRUE(h.client->Start(h.told));
  EXPECT_TRUE(h.client->Start(h.told));
  EXPECT_EQ(h.wire.opens, 1);
  EXPECT_EQ(h.wire.discovers, 1) << "Start broadcasts Discover once";
  h.client->Stop();
  EXPECT_EQ(h.wire.closes, 1);
  EXPECT_FALSE(h.client->IsStarted());
}

// Builds the client from its own ports instead of the harness so a directory owned by the test can
// be supplied; with sendingThread false everything runs on this thread.
TEST(SkypeClientStart, FillsTheDirectoryItIsGiven) {
  // The history window reads names from the same directory the client fills.
  FakeWire wire;
  FakeTimers timers;
  CContactDirectory shared;
  CSkypeClient::Ports ports;
  ports.wire = &wire;
  ports.timers = &timers;
  ports.contacts = &shared;
  ports.sendingThread = false;
  CSkypeClient client(ports);
  // Comparing addresses shows the client works on the given directory itself rather than on an
  // object of its own.
  EXPECT_EQ(&client.Contacts(), &shared);
  // The notification is parsed on a client that was never started, and the full name keeps its
  // inner space.
  client.ParseNotification(L"USER alice FULLNAME Alice Smith");
  EXPECT_EQ(shared.GetFullName(L"alice"), L"Alice Smith");
}

// openResult false makes the fake wire fail to open, so Start reports failure and no Discover is
// broadcast.
TEST(SkypeClientStart, FailedWireLeavesClientUnstarted) {
  ClientHarness h;
  h.wire.openResult = false;
  EXPECT_FALSE(h.client->Start(h.told));
  EXPECT_FALSE(h.client->IsStarted());
  EXPECT_EQ(h.wire.discovers, 0);
  h.client->Stop();
  EXPECT_EQ(h.wire.closes, 0) << "nothing was opened, so nothing is closed";
}

// Started but not yet attached: the queue is still disabled, so the command is neither accepted
// nor stored.
TEST(SkypeClientStart, CommandPostedBeforeFirstAttachIsRefused) {
  ClientHarness h;
  ASSERT_TRUE(h.client->Start(h.told));
  EXPECT_FALSE(h.client->PostCommand(L"ping"));
  EXPECT_EQ(h.client->Queue().Size(), 0u);
}

// A successful attach queues GET AUDIO_IN at once and arms a one-shot 100 ms pause. When the pause
// fires, the other six start-up queries are queued and the 30 s ping and 1 s active-calls timers
// start.
TEST(SkypeClientAttach, StartupQueriesInOrderWithGapAfterAudioIn) {
  ClientHarness h;
  ASSERT_TRUE(h.client->Start(h.told));
  h.client->OnAttach(kSkypeWindow, CSkypeClient::kAttachSuccess);
  EXPECT_TRUE(h.client->IsAttached());
  EXPECT_EQ(h.client->SkypeWindow(), kSkypeWindow);
  // The rest waits for a one-shot pause; the UI thread is not held meanwhile.
  EXPECT_THAT(h.Queued(), ElementsAre(L"GET AUDIO_IN"));
  EXPECT_EQ(h.timers.running.at(SkypeTimer::StartupQueries), 100u);
  // The friends search counts as issued only once "search friends" has actually been queued, so it
  // is still false during the pause.
  EXPECT_FALSE(h.client->FriendsSearchIssued());
  // Fires the pause by hand; the harness timers only record what is running.
  h.client->OnTimer(SkypeTimer::StartupQueries);
  EXPECT_FALSE(h.timers.IsRunning(SkypeTimer::StartupQueries)) << "one-shot";
  EXPECT_TRUE(h.client->FriendsSearchIssued());
  EXPECT_THAT(h.Queued(), ElementsAre(L"GET AUDIO_OUT", L"get skypeversion", L"get currentuserhandle",
                                      L"get connstatus", L"get userstatus", L"search friends"));
  EXPECT_EQ(h.timers.running.at(SkypeTimer::Ping), 30000u);
  EXPECT_EQ(h.timers.running.at(SkypeTimer::ActiveCalls), 1000u);
}

// A refusal that arrives during the start-up pause must keep the pause from queuing the remaining
// queries later.
TEST(SkypeClientAttach, DetachDuringTheStartupPauseQueuesNothingMore) {
  ClientHarness h;
  ASSERT_TRUE(h.client->Start(h.told));
  h.client->OnAttach(kSkypeWindow, CSkypeClient::kAttachSuccess);
  // Queued takes the pending commands and empties the queue, so this discards the GET AUDIO_IN
  // from the attach.
  h.Queued();
  h.client->OnAttach(kSkypeWindow, CSkypeClient::kAttachRefused);
  h.client->OnTimer(SkypeTimer::StartupQueries);
  EXPECT_FALSE(h.client->FriendsSearchIssued()) << "USERS replies would be taken without a search";
  // The queue is empty after the pause fired, so nothing from before the refusal survives either.
  EXPECT_EQ(h.client->Queue().Size(), 0u);
}

TEST(SkypeClientAttach, SecondAttachQueuesQueriesAgainAndRestartsTimers) {
  ClientHarness h;
  h.StartAndAttach();
  const int startsBefore = h.timers.starts;
  h.Attach();  // FakeTimers checks the kill first
  // 7 is GET AUDIO_IN plus the six queries queued after the pause, which Attach evidently fires
  // too; a second attach repeats the whole sequence.
  EXPECT_EQ(h.Queued().size(), 7u);
  EXPECT_EQ(h.timers.starts, startsBefore + 3) << "ping, active calls and the start-up pause";
}

TEST(SkypeClientAttach, StatusesThatChangeNothing) {
  struct Case {
    const char* name;
    bool attachedFirst;
    std::intptr_t status;
  };
  // The cases cover a client that is only started and one that is attached; in neither state may
  // these statuses attach, detach, discover, touch timers, post events or queue anything.
  const Case cases[] = {
      {"pending authorization", false, CSkypeClient::kAttachPendingAuthorization},
      {"not available", false, CSkypeClient::kAttachNotAvailable},
      {"pending authorization while attached", true, CSkypeClient::kAttachPendingAuthorization},
      {"not available while attached", true, CSkypeClient::kAttachNotAvailable},
      {"api available while attached", true, CSkypeClient::kAttachApiAvailable},
      {"unknown status", true, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientHarness h;
    if (c.attachedFirst) h.StartAndAttach();
    else ASSERT_TRUE(h.client->Start(h.told));
    const int discovers = h.wire.discovers;
    const auto timersBefore = h.timers.running;
    // 0x9999 differs from kSkypeWindow, so a status that wrongly attached or replaced the window
    // would show up in SkypeWindow below.
    h.client->OnAttach(0x9999, c.status);
    EXPECT_EQ(h.client->IsAttached(), c.attachedFirst);
    // SkypeWindow reads 0 while nothing is attached.
    EXPECT_EQ(h.client->SkypeWindow(), c.attachedFirst ? kSkypeWindow : 0u);
    EXPECT_EQ(h.wire.discovers, discovers);
    // Comparing the whole map of running timers catches a timer that was started as well as one
    // that was killed.
    EXPECT_EQ(h.timers.running, timersBefore);
    EXPECT_THAT(h.posted, IsEmpty());
    EXPECT_THAT(h.Queued(), IsEmpty());
  }
}

// API-available is ignored before Start. After Start it broadcasts again, so the count of 2 is the
// Discover from Start plus the answer to the announcement.
TEST(SkypeClientAttach, ApiAvailableDiscoversAgainOnlyWhenStartedAndDetached) {
  ClientHarness h;
  h.client->OnAttach(0, CSkypeClient::kAttachApiAvailable);
  EXPECT_EQ(h.wire.discovers, 0) << "not started";
  ASSERT_TRUE(h.client->Start(h.told));
  h.client->OnAttach(0, CSkypeClient::kAttachApiAvailable);
  EXPECT_EQ(h.wire.discovers, 2);
}

// After a refusal the client is detached, the main window is told exactly once, and the queue
// refuses new commands.
TEST(SkypeClientAttach, RefusalDetachesAndTellsMainWindow) {
  ClientHarness h;
  h.StartAndAttach();
  h.client->OnAttach(kSkypeWindow, CSkypeClient::kAttachRefused);
  EXPECT_FALSE(h.client->IsAttached());
  EXPECT_THAT(h.posted, ElementsAre(SkypeEvent::Refused()));
  EXPECT_FALSE(h.client->PostCommand(L"ping"));
  EXPECT_TRUE(h.client->IsStarted()) << "a later Discover may still attach";
}

// Steps the ping timer with no pong ever arriving; each entry is one 30 s tick.
TEST(SkypeClientPing, TimelineWithoutPong) {
  ClientHarness h;
  h.StartAndAttach();
  const int discoversAtAttach = h.wire.discovers;
  struct Tick {
    int seconds;
    bool pingQueued;
    int discoversSoFar;
    bool attached;
  };
  // Attaching counts as a pong seen, so the 30 s tick consumes it and pings. Each later tick with
  // no pong counts a miss and broadcasts Discover instead of pinging: misses at 60, 90 and 120 s
  // give 1, 2 and 3 Discovers. The miss at 150 s detaches without a further Discover.
  const Tick ticks[] = {
      {30, true, 0, true}, {60, false, 1, true}, {90, false, 2, true},
      {120, false, 3, true}, {150, false, 3, false},
  };
  for (const Tick& t : ticks) {
    SCOPED_TRACE(t.seconds);
    h.client->OnPingTimer();
    const auto queued = h.Queued();
    // The ping must be the last command queued on its tick.
    EXPECT_EQ(!queued.empty() && queued.back() == L"ping", t.pingQueued);
    EXPECT_EQ(h.wire.discovers - discoversAtAttach, t.discoversSoFar);
    EXPECT_EQ(h.client->IsAttached(), t.attached);
  }
  EXPECT_FALSE(h.timers.IsRunning(SkypeTimer::Ping)) << "the detach kills the ping timer";
  EXPECT_THAT(h.posted, IsEmpty()) << "the detach is silent";
  EXPECT_TRUE(h.client->IsStarted());
}

// A pong after each ping, in any letter case, means no tick ever counts a miss, so no Discover
// follows and the link stays attached.
TEST(SkypeClientPing, PongKeepsTheConnectionAlive) {
  ClientHarness h;
  h.StartAndAttach();
  const int discoversAtAttach = h.wire.discovers;
  for (int tick = 0; tick < 8; ++tick) {
    h.client->OnPingTimer();
    EXPECT_THAT(h.Queued(), ElementsAre(L"ping"));
    h.Receive(tick % 2 ? L"PONG" : L"pOnG");
  }
  EXPECT_EQ(h.wire.discovers, discoversAtAttach);
  EXPECT_TRUE(h.client->IsAttached());
}

// Three ticks without a pong: the first uses the attach's pong and pings, and the next two count
// misses. One pong then lets the next tick reset the count to zero and ping again.
TEST(SkypeClientPing, PongAfterMissedPeriodsResetsTheCount) {
  ClientHarness h;
  h.StartAndAttach();
  h.client->OnPingTimer();  // ping
  h.client->OnPingTimer();  // missed 1
  h.client->OnPingTimer();  // missed 2
  EXPECT_EQ(h.client->Transport().MissedPongs(), 2);
  h.Receive(L"pong");
  h.client->OnPingTimer();
  EXPECT_EQ(h.client->Transport().MissedPongs(), 0);
  // Only two pings are queued: one from the first tick and one from the tick after the pong. Ticks
  // that count a miss queue nothing.
  EXPECT_THAT(h.Queued(), ElementsAre(L"ping", L"ping"));
}

TEST(SkypeClientReceive, PongRecognition) {
  struct Case {
    const wchar_t* text;
    bool isPong;
  };
  // Recognition ignores case but nothing else: no trimming of spaces, no prefix match.
  const Case cases[] = {
      {L"pong", true}, {L"PONG", true}, {L"PoNg", true},
      {L" pong", false}, {L"pong ", false}, {L"pongs", false}, {L"ping", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << WideToUtf8(c.text));
    ClientHarness h;
    h.StartAndAttach();
    h.client->OnPingTimer();  // clears the pong flag set by the attach
    ASSERT_FALSE(h.client->Transport().PongSeen());
    // Receive gives 1 for a text the client takes from the attached window and 0 for one it
    // ignores, as the other tests show.
    EXPECT_EQ(h.Receive(c.text), 1);
    EXPECT_EQ(h.client->Transport().PongSeen(), c.isPong);
  }
}

TEST(SkypeClientReceive, TextsFromOtherWindowsAreIgnored) {
  ClientHarness h;
  ASSERT_TRUE(h.client->Start(h.told));
  // Before any attach, even the window that will later attach is not listened to.
  EXPECT_EQ(h.Receive(L"CURRENTUSERHANDLE mallory", kSkypeWindow), 0) << "nobody has attached yet";
  h.client->OnAttach(kSkypeWindow, CSkypeClient::kAttachSuccess);
  h.posted.clear();
  EXPECT_EQ(h.Receive(L"CURRENTUSERHANDLE mallory", kForeignWindow), 0);
  EXPECT_EQ(h.Receive(L"pong", kForeignWindow), 0);
  // The first tick uses the attach's pong and pings; the second finds no pong, because the foreign
  // one was dropped, and counts one miss.
  h.client->OnPingTimer();
  h.client->OnPingTimer();
  EXPECT_EQ(h.client->Transport().MissedPongs(), 1) << "a foreign pong does not count";
  EXPECT_EQ(h.client->CurrentUserHandle(), L"");
  EXPECT_THAT(h.posted, IsEmpty());
  EXPECT_EQ(h.Receive(L"CURRENTUSERHANDLE alice", kSkypeWindow), 1);
  EXPECT_EQ(h.client->CurrentUserHandle(), L"alice");
}

// Any program on the desktop can send the attach message and WM_COPYDATA and name any
// window as the sender: only a window of a process that runs Skype's executable attaches,
// and the attached one, while it lives, is not replaced.
TEST(SkypeClientAttach, OnlyAWindowOfASkypeProcessAttachesAndTheAttachedOneStays) {
  // Reuses the foreign window id as the sender of the attach message, so it is Skype's only if the
  // harness gives it a Skype process.
  constexpr SkypeWindowId kOther = kForeignWindow;
  // Process ids: kOtherSkype is registered below as running Skype's executable, and kNotSkype is
  // not.
  constexpr std::uint32_t kOtherSkype = 4300, kNotSkype = 555;
  struct Case {
    const char* what;
    bool attachedFirst;
    bool attachedAlive;
    std::uint32_t senderProcess;  // 0: no such window
    std::intptr_t status;
    SkypeWindowId expectedWindow;  // 0: not attached
    bool refusalTold;
  };
  const Case cases[] = {
      {"another program's window", false, true, kNotSkype, CSkypeClient::kAttachSuccess, 0, false},
      {"a window that is gone", false, true, 0, CSkypeClient::kAttachSuccess, 0, false},
      {"a window of a Skype process", false, true, kOtherSkype, CSkypeClient::kAttachSuccess, kOther, false},
      {"another program's window, attached", true, true, kNotSkype, CSkypeClient::kAttachSuccess, kSkypeWindow, false},
      {"another Skype window, attached", true, true, kOtherSkype, CSkypeClient::kAttachSuccess, kSkypeWindow, false},
      {"another Skype window once ours is gone", true, false, kOtherSkype, CSkypeClient::kAttachSuccess, kOther, false},
      {"a refusal from another program", true, true, kNotSkype, CSkypeClient::kAttachRefused, kSkypeWindow, false},
      {"a refusal from another program, detached", false, true, kNotSkype, CSkypeClient::kAttachRefused, 0, false},
      {"a refusal from a Skype window", false, true, kOtherSkype, CSkypeClient::kAttachRefused, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClientHarness h;
    // Marks kOtherSkype as a Skype process for this case.
    h.skypeProcesses.insert(kOtherSkype);
    // With senderProcess 0, no owner is recorded for the window, which is how a window that is
    // gone looks to the client.
    if (c.senderProcess != 0) h.wire.windowProcesses[kOther] = c.senderProcess;
    if (c.attachedFirst) h.StartAndAttach();
    else ASSERT_TRUE(h.client->Start(h.told));
    // Set after the first attach, so it only decides whether the window already attached still
    // lives when the new message arrives.
    h.wire.alive = c.attachedAlive;
    h.client->OnAttach(kOther, c.status);
    EXPECT_EQ(h.client->IsAttached(), c.expectedWindow != 0);
    if (c.expectedWindow != 0) {
      EXPECT_EQ(h.client->SkypeWindow(), c.expectedWindow);
    }
    // A refusal is told only when a Skype window sends it while the client is detached; a refusal
    // from another program changes nothing.
    const bool told = std::find(h.posted.begin(), h.posted.end(), SkypeEvent::Refused()) != h.posted.end();
    EXPECT_EQ(told, c.refusalTold);
    // Texts come only from the window that is attached, and only while its process owns it.
    if (c.expectedWindow != 0) {
      // Texts from whichever of the two windows is not attached are ignored.
      EXPECT_EQ(h.Receive(L"CURRENTUSERHANDLE bob", c.expectedWindow == kOther ? kSkypeWindow : kOther), 0);
      EXPECT_EQ(h.Receive(L"CURRENTUSERHANDLE alice", c.expectedWindow), 1);
      EXPECT_EQ(h.client->CurrentUserHandle(), L"alice");
    }
  }
}

TEST(SkypeClientReceive, ATextNamingSkypesWindowIsTakenOnlyWhileSkypesProcessOwnsIt) {
  ClientHarness h;
  h.StartAndAttach();
  EXPECT_EQ(h.Receive(L"CURRENTUSERHANDLE alice"), 1);
  // Skype ended and another program's new window got the same handle.
  h.wire.windowProcesses[kSkypeWindow] = 555;
  EXPECT_EQ(h.Receive(L"CURRENTUSERHANDLE mallory"), 0);
  // With no owner recorded, the window counts as gone and is not listened to either.
  h.wire.windowProcesses.erase(kSkypeWindow);
  EXPECT_EQ(h.Receive(L"CURRENTUSERHANDLE mallory"), 0);
  EXPECT_EQ(h.client->CurrentUserHandle(), L"alice");
}

TEST(SkypeClientReceive, PayloadShapes) {
  struct Case {
    const char* name;
    std::string bytes;
    const wchar_t* currentUser;  // what CURRENTUSERHANDLE set, or "" for nothing parsed
  };
  // The payload is read as UTF-8 up to the first zero byte. A leading zero therefore leaves an
  // empty text that sets nothing, and an invalid byte becomes U+FFFD instead of being dropped.
  const Case cases[] = {
      {"no terminator", std::string("CURRENTUSERHANDLE bob"), L"bob"},
      {"text ends at the first zero", std::string("CURRENTUSERHANDLE bob\0tail", 26), L"bob"},
      {"leading zero", std::string("\0CURRENTUSERHANDLE bob", 22), L""},
      {"cyrillic handle", std::string("CURRENTUSERHANDLE \xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD"), L"\u0438\u0432\u0430\u043D"},
      {"cjk handle", std::string("CURRENTUSERHANDLE \xE7\x8E\x8B"), L"\u738B"},
      {"invalid utf-8 is replaced, not dropped", std::string("CURRENTUSERHANDLE a\xFF" "b"), L"a\uFFFDb"},
      {"binary", std::string("\x01\x02\xFE\xFF\x80 \x90", 7), L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientHarness h;
    h.StartAndAttach();
    // Each payload from the attached window is answered with 1, whether or not anything in it was
    // parsed.
    EXPECT_EQ(h.client->OnCopyData(kSkypeWindow, c.bytes.data(), c.bytes.size()), 1);
    EXPECT_EQ(h.client->CurrentUserHandle(), c.currentUser);
  }
  ClientHarness h;
  h.StartAndAttach();
  EXPECT_EQ(h.client->OnCopyData(kSkypeWindow, nullptr, 0), 1);
  // A null pointer with a non-zero length still answers 1.
  EXPECT_EQ(h.client->OnCopyData(kSkypeWindow, nullptr, 100), 1) << "a null pointer is never read";
  EXPECT_EQ(h.client->OnCopyData(kSkypeWindow, "", 0), 1);
  // A 1 MiB payload with no zero byte: the handle is every character after the 18-character prefix
  // including its space, so 1048576 - 18 characters, and the text is not cut short.
  std::string huge(1 << 20, 'x');
  huge.replace(0, 18, "CURRENTUSERHANDLE ");
  EXPECT_EQ(h.client->OnCopyData(kSkypeWindow, huge.data(), huge.size()), 1);
  EXPECT_EQ(h.client->CurrentUserHandle().size(), huge.size() - 18);
}

TEST(SkypeClientTimers, SearchTimerQueuesActiveCallsQueryOnlyWhileAttached) {
  ClientHarness h;
  h.StartAndAttach();
  h.client->OnSearchTimer();
  h.client->OnSearchTimer();
  EXPECT_THAT(h.Queued(), ElementsAre(L"SEARCH ACTIVECALLS ", L"SEARCH ACTIVECALLS "));
  // Transport detach and attach are called directly. The tick between them queues nothing, and the
  // re-attach starts with GET AUDIO_IN instead of a stored active-calls search.
  h.client->Transport().OnDetached();
  h.client->OnSearchTimer();
  h.client->Transport().OnAttached();
  EXPECT_EQ(h.Queued().front(), L"GET AUDIO_IN") << "nothing was kept from the detached tick";
}

TEST(SkypeClientDelivery, SendNowFramesUtf8WithTerminator) {
  ClientHarness h;
  // SendNow refuses while detached and, after attaching, also refuses an empty text.
  EXPECT_EQ(h.client->Transport().SendNow(L"ping"), DeliveryResult::Refused) << "not attached";
  h.StartAndAttach();
  EXPECT_EQ(h.client->Transport().SendNow(L""), DeliveryResult::Refused);
  EXPECT_EQ(h.client->Transport().SendNow(L"chatmessage  #c \u041F\u0440\u0438\u0432\u0435\u0442 \U0001F600"),
            DeliveryResult::Taken);
  const std::string expected = "chatmessage  #c \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80";
  ASSERT_EQ(h.wire.taken.size(), 1u);
  EXPECT_EQ(h.wire.taken[0], expected);
  // The size handed to the wire is one byte more than the UTF-8 text, counting the terminating
  // zero; the double space after chatmessage is kept as is.
  EXPECT_EQ(h.wire.lastSize, expected.size() + 1);
  EXPECT_TRUE(h.wire.lastHadTerminator);
}

TEST(SkypeClientDelivery, LongCommandIsDeliveredWhole) {
  ClientHarness h;
  h.StartAndAttach();
  // 3000 bytes of UTF-8, far beyond a 1024-byte buffer, and multi-byte at the end.
  std::wstring text = L"chatmessage  #chat ";
  // 19 prefix characters plus 2978 'a's make 2997 ASCII bytes, and the euro sign adds 3 UTF-8
  // bytes, giving exactly 3000.
  text.append(2997 - text.size(), L'a');
  text += L'\u20AC';
  ASSERT_EQ(WideToUtf8(text).size(), 3000u);
  ASSERT_TRUE(h.client->PostCommand(text));
  EXPECT_EQ(h.client->DrainQueue(), 1);
  ASSERT_EQ(h.wire.taken.size(), 1u);
  EXPECT_EQ(h.wire.taken[0], WideToUtf8(text));
  // 3001 is the 3000 text bytes plus the terminator, all in one delivery.
  EXPECT_EQ(h.wire.lastSize, 3001u);
}

TEST(SkypeClientDelivery, RetryBudgetIsPerCommand) {
  // Skype refuses each command a given number of times before taking it.
  struct Case {
    int refusals;
    bool taken;
    int attempts;
  };
  // The cases trace a limit of six attempts per command: 5 refusals take 6 attempts and the
  // command is taken; with 6 or more refusals all 6 attempts are refused and it is dropped.
  const Case cases[] = {{0, true, 1}, {1, true, 2}, {5, true, 6}, {6, false, 6}, {100, false, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusals);
    ClientHarness h;
    h.StartAndAttach();
    std::map<std::string, int> refused;
    h.wire.answer = [&](const std::string& text) {
      // Refusals are counted per command text, so each command meets its own refusals.
      return refused[text]++ < c.refusals ? DeliveryResult::Refused : DeliveryResult::Taken;
    };
    // Three commands in a row: a budget shared across commands would be spent by the
    // first one and leave the later ones with no retries at all.
    for (const wchar_t* cmd : {L"alter call 1 set_capture_mic port=\"38377\"", L"get call 1 type", L"ping"})
      ASSERT_TRUE(h.client->PostCommand(cmd));
    // DrainQueue returns how many commands were taken, so 3 or 0.
    EXPECT_EQ(h.client->DrainQueue(), c.taken ? 3 : 0);
    // Every command makes the same number of attempts, so the total is three times the per-command
    // count.
    EXPECT_EQ(h.wire.attempts.size(), static_cast<size_t>(3 * c.attempts));
    for (const auto& [text, count] : refused) EXPECT_EQ(count, c.attempts) << text;
  }
}

TEST(SkypeClientDelivery, LoggedOutConnectionDeliversNothing) {
  ClientHarness h;
  h.StartAndAttach();
  // A logged-out connection status detaches the client while the queue stays enabled, so a posted
  // command is accepted but the drain sends nothing.
  h.Receive(L"CONNSTATUS LOGGEDOUT");
  EXPECT_FALSE(h.client->IsAttached());
  EXPECT_TRUE(h.client->PostCommand(L"ping")) << "the queue stays enabled";
  EXPECT_EQ(h.client->DrainQueue(), 0);
  EXPECT_THAT(h.wire.attempts, IsEmpty());
  // After a user-status logout arrives while detached, a fresh successful attach still works.
  h.Receive(L"USERSTATUS LOGGEDOUT");
  h.client->OnAttach(kSkypeWindow, CSkypeClient::kAttachSuccess);
  EXPECT_TRUE(h.client->IsAttached());
}

TEST(SkypeClientSendingThread, DeliversInOrderAfterAttachAndStops) {
  // With a sending thread, delivery happens off this thread, so the test waits on the wire instead
  // of draining.
  ClientHarness h(/*sendingThread=*/true);
  ASSERT_TRUE(h.client->Start(h.told));
  h.Attach();
  h.client->PostCommand(L"SEARCH ACTIVECALLS ");
  // Eight texts: the seven start-up queries and the posted command, which the thread delivers
  // after them.
  ASSERT_TRUE(h.wire.WaitTaken(8));
  {
    // The sending thread writes to taken, so it is read under the wire's lock.
    std::lock_guard<std::mutex> hold(h.wire.lock);
    EXPECT_THAT(h.wire.taken, ElementsAreArray({"GET AUDIO_IN", "GET AUDIO_OUT", "get skypeversion",
                                                "get currentuserhandle", "get connstatus", "get userstatus",
                                                "search friends", "SEARCH ACTIVECALLS "}));
  }
  h.client->Stop();
  EXPECT_FALSE(h.client->IsStarted());
}

TEST(SkypeClientSendingThread, StopEndsThreadThatNeverSawAnAttach) {
  ClientHarness h(/*sendingThread=*/true);
  ASSERT_TRUE(h.client->Start(h.told));
  h.client->Stop();  // would hang for ever if the waiting thread were not released
  EXPECT_EQ(h.wire.closes, 1);
  EXPECT_THAT(h.wire.attempts, IsEmpty());
}

TEST(SkypeClientSendingThread, StopCutsRetriesOfARefusingSkypeShort) {
  // The second harness argument sets the pause between retries to an hour.
  ClientHarness h(/*sendingThread=*/true, std::chrono::hours(1));
  std::atomic<int> attempts{0};
  h.wire.answer = [&](const std::string&) { ++attempts; return DeliveryResult::Refused; };
  ASSERT_TRUE(h.client->Start(h.told));
  h.client->OnAttach(kSkypeWindow, CSkypeClient::kAttachSuccess);
  while (attempts.load() == 0) std::this_thread::yield();
  h.client->Stop();  // the pause before the next retry would otherwise last an hour
  EXPECT_EQ(h.client->Queue().Size(), 0u) << "Stop clears the queue";
  // Exactly one attempt: Stop ends the pause and no retry follows.
  EXPECT_EQ(attempts.load(), 1);
}

}  // namespace
}  // namespace tovik::skypetest

namespace tovik::skypetest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A delivery that timed out may still have been carried out by a slow Skype: only
// commands that do no harm twice are delivered again.
TEST(SkypeClientDelivery, WhatIsDeliveredAgainByResult) {
  struct Case {
    const wchar_t* command;
    int attemptsAfterTimeOuts;  // Skype never answering in time
  };
  // Message, call, chat, status and away commands are sent once after a time-out, matched
  // case-insensitively. GET, SEARCH, ping and "alter call" may be sent up to six times. "getaway"
  // is not repeated despite starting with get, and "alter chat" differs from "alter call", so the
  // second word also counts.
  const Case cases[] = {
      {L"chatmessage  #me/$bob;1 hello", 1},  {L"CHATMESSAGE  #c hello", 1},
      {L"call bob", 1},                       {L"CALL bob, carol", 1},
      {L"chat create bob", 1},                {L"Chat Create bob", 1},
      {L"open chat #me/$bob;1", 1},           {L"OPEN CHAT #c", 1},
      {L"callme bob", 1},                     {L"alter chat #c setalertstring x", 1},
      {L"set userstatus away", 1},            {L"getaway", 1},
      {L"get call 12 status", 6},             {L"GET AUDIO_IN", 6},
      {L"search friends", 6},                 {L"SEARCH ACTIVECALLS ", 6},
      {L"ping", 6},                           {L"PING", 6},
      {L"alter call 12 set_capture_mic port=\"38377\"", 6},
      {L"ALTER CALL 12 set_output soundcard=\"default\", port=\"38376\"", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.command));
    // The per-command rule must agree with the table before delivery is tried.
    EXPECT_EQ(MayRepeatAfterTimeout(c.command), c.attemptsAfterTimeOuts > 1);
    struct Run {
      const char* name;
      DeliveryResult first, later;
      int attempts;
      bool taken;
    };
    const bool repeats = c.attemptsAfterTimeOuts > 1;
    // Refusals are retried for every command within six attempts. A time-out is retried only for a
    // repeatable command. A gone window ends delivery after one attempt, even though a later
    // attempt would be taken.
    const Run runs[] = {
        {"always refused", DeliveryResult::Refused, DeliveryResult::Refused, 6, false},
        {"refused once", DeliveryResult::Refused, DeliveryResult::Taken, 2, true},
        {"always timed out", DeliveryResult::TimedOut, DeliveryResult::TimedOut, c.attemptsAfterTimeOuts, false},
        {"timed out once", DeliveryResult::TimedOut, DeliveryResult::Taken, repeats ? 2 : 1, repeats},
        {"window gone", DeliveryResult::WindowGone, DeliveryResult::Taken, 1, false},
    };
    for (const Run& run : runs) {
      SCOPED_TRACE(run.name);
      ClientHarness h;
      h.StartAndAttach();
      int attempt = 0;
      // The first attempt gets run.first and every later one run.later; attempt counts how many
      // were made.
      h.wire.answer = [&](const std::string&) { return attempt++ == 0 ? run.first : run.later; };
      ASSERT_TRUE(h.client->PostCommand(c.command));
      EXPECT_EQ(h.client->DrainQueue(), run.taken ? 1 : 0);
      EXPECT_EQ(attempt, run.attempts);
    }
  }
}

// A call in progress with a newer Skype, its audio redirected, and a chat opening waiting.
void StartCallAndChat(ClientHarness& h, CSkypeClient::ChatOpened chatDone = nullptr) {
  h.StartAndAttach();
  // A newer Skype version, a call 11 in progress with partner bob, and a chat opening with carol
  // still waiting.
  h.Receive(L"SKYPEVERSION 7.0.0.102");
  h.Receive(L"CALL 11 STATUS INPROGRESS");
  h.Receive(L"CALL 11 PARTNER_HANDLE bob");
  ASSERT_TRUE(h.client->OpenChatWith(L"carol", std::move(chatDone)));
  // Drains what setup queued and clears the posted events, so the tests see only what follows.
  h.Queued();
  h.posted.clear();
}

TEST(SkypeClientLost, EachWayOfNoticingPostsOnceAndLeavesTheDetachToTheUiThread) {
  struct Case {
    const char* name;
    std::function<void(ClientHarness&)> notice;
  };
  const Case cases[] = {
      {"delivery", [](ClientHarness& h) {
         h.wire.answer = [](const std::string&) { return DeliveryResult::WindowGone; };
         h.client->PostCommand(L"get call 11 status");
         h.client->PostCommand(L"SEARCH ACTIVECALLS ");
         h.client->DrainQueue();
       }},
      {"active-calls tick", [](ClientHarness& h) { h.client->OnSearchTimer(); }},
      {"receive thread", [](ClientHarness& h) {
         // Calls RedirectAgain from another thread, standing in for the receive thread.
         std::thread receiveThread([&] { h.client->RedirectAgain(); });
         receiveThread.join();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientHarness h;
    StartCallAndChat(h);
    // Each way of noticing runs twice with the window dead, yet Lost is posted only once.
    h.wire.alive = false;
    c.notice(h);
    c.notice(h);
    EXPECT_THAT(h.posted, ElementsAre(SkypeEvent::Lost()));
    EXPECT_THAT(h.Queued(), IsEmpty()) << "nothing is sent to a window that is gone";
    // Noticing only posts; the client stays attached until the UI thread calls OnSkypeLost.
    EXPECT_TRUE(h.client->IsAttached()) << "the UI thread detaches";
  }
}

TEST(SkypeClientLost, OnSkypeLostDetachesAndResetsTheCalls) {
  ClientHarness h;
  int chatEnds = 0;
  bool chatOpened = true;
  StartCallAndChat(h, [&](bool opened, const std::wstring&) {
    ++chatEnds;
    chatOpened = opened;
  });
  // StatusPoll must be running beforehand, so the later check that it stopped means something.
  ASSERT_TRUE(h.timers.IsRunning(SkypeTimer::StatusPoll));
  h.wire.alive = false;
  h.client->OnSearchTimer();
  ASSERT_THAT(h.posted, ElementsAre(SkypeEvent::Lost()));

  // The first OnSkypeLost after a posted loss detaches and returns true.
  EXPECT_TRUE(h.client->OnSkypeLost());
  EXPECT_FALSE(h.client->IsAttached());
  EXPECT_EQ(h.client->SkypeWindow(), 0u);
  EXPECT_FALSE(h.client->PostCommand(L"ping")) << "queue disabled";
  for (SkypeTimer t : {SkypeTimer::Ping, SkypeTimer::ActiveCalls, SkypeTimer::StatusPoll, SkypeTimer::ChatOpen})
    EXPECT_FALSE(h.timers.IsRunning(t)) << static_cast<int>(t);
  // Call 11 is forgotten and no call stays active, but the partner map keeps bob.
  EXPECT_EQ(h.client->Calls().Find(L"11"), -1);
  EXPECT_FALSE(h.client->Calls().AnyActive());
  EXPECT_EQ(h.client->RedirectedCalls(), L"");
  EXPECT_EQ(h.client->Partners().Get(L"11"), L"bob") << "the finished recording still finds its partner";
  // The waiting chat callback runs exactly once, reporting the chat as unopened.
  EXPECT_EQ(chatEnds, 1);
  EXPECT_FALSE(chatOpened) << "the waiting chat opening ends unopened";
  EXPECT_FALSE(h.client->IsOpeningChat());

  // A second call returns false, and later notices post nothing more, so posted still holds the
  // single Lost.
  EXPECT_FALSE(h.client->OnSkypeLost()) << "one loss, one detach";
  h.client->RedirectAgain();
  h.client->OnSearchTimer();
  EXPECT_EQ(h.posted.size(), 1u);
}

TEST(SkypeClientLost, SkypeThatComesBackAttachesAgainAndCanBeLostAgain) {
  ClientHarness h;
  StartCallAndChat(h);
  h.wire.alive = false;
  h.client->OnSearchTimer();
  ASSERT_TRUE(h.client->OnSkypeLost());
  h.posted.clear();

  h.wire.alive = true;
  const int discovers = h.wire.discovers;
  // While detached after the loss, Skype's announcement is answered with a new Discover.
  h.client->OnAttach(kSkypeWindow, CSkypeClient::kAttachApiAvailable);
  EXPECT_EQ(h.wire.discovers, discovers + 1) << "its announcement is answered with Discover";
  h.Attach();
  EXPECT_TRUE(h.client->IsAttached());
  // Re-attaching queues the same seven start-up queries and restarts ping and active calls.
  EXPECT_EQ(h.Queued().size(), 7u);
  EXPECT_TRUE(h.timers.IsRunning(SkypeTimer::Ping));
  EXPECT_TRUE(h.timers.IsRunning(SkypeTimer::ActiveCalls));
  // An empty call list and then one naming 11: call 11 is treated as new and its status is
  // queried.
  h.Receive(L"CALLS ");
  h.Receive(L"CALLS 11");
  EXPECT_THAT(h.Queued(), ElementsAre(L"get call 11 status")) << "the old list was forgotten with the calls";

  // OnSkypeLost returns false here, since no loss is pending for the new attach.
  EXPECT_FALSE(h.client->OnSkypeLost()) << "a late notice of the old loss leaves a live Skype alone";
  EXPECT_TRUE(h.client->IsAttached());
  h.client->OnSearchTimer();
  EXPECT_THAT(h.Queued(), ElementsAre(L"SEARCH ACTIVECALLS "));
  EXPECT_THAT(h.posted, IsEmpty());

  // A dead window after the re-attach is noticed and posted again.
  h.wire.alive = false;
  h.client->OnSearchTimer();
  EXPECT_THAT(h.posted, ElementsAre(SkypeEvent::Lost())) << "the second loss is reported too";
}

// Before the first attach, a dead window is neither reported nor detached.
TEST(SkypeClientLost, NothingToLoseBeforeTheFirstAttach) {
  ClientHarness h;
  ASSERT_TRUE(h.client->Start(h.told));
  h.wire.alive = false;
  h.client->OnSearchTimer();
  h.client->RedirectAgain();
  EXPECT_THAT(h.posted, IsEmpty());
  EXPECT_FALSE(h.client->OnSkypeLost());
}

}  // namespace
}  // namespace tovik::skypetest

namespace tovik::skypetest {

namespace {

// A UI queue whose delayed work runs when the test advances its clock.
struct ClockQueue {
  // A task booked to run at the given clock time.
  struct Due {
    unsigned at;
    std::function<void()> task;
  };
  // Clock time in milliseconds, moved only by AdvanceTo.
  unsigned now = 0;
  // While true, the port refuses new bookings, as a queue whose window has gone would.
  bool refuse = false;
  std::vector<Due> due;
  // The returned callable books the task for now + ms and reports success, or returns false
  // without booking while refuse is set.
  CQueuedSkypeTimers::RunAfter Port() {
    return [this](unsigned ms, std::function<void()> task) {
      if (refuse) return false;
      due.push_back({now + ms, std::move(task)});
      return true;
    };
  }
  // Runs everything due up to `until`, in time order, as a loop's turns would.
  void AdvanceTo(unsigned until) {
    // Each turn picks the earliest booking at or before until; with equal times the strict < keeps
    // the one booked first.
    for (;;) {
      auto next = due.end();
      for (auto it = due.begin(); it != due.end(); ++it)
        if (it->at <= until && (next == due.end() || it->at < next->at)) next = it;
      if (next == due.end()) break;
      // The clock is moved before the task runs, so anything the task books counts from its own
      // due time.
      now = next->at;
      // The task is taken out and erased before it runs, because it may book more work and
      // push_back would invalidate the iterator.
      auto task = std::move(next->task);
      due.erase(next);
      task();
    }
    // Time still reaches until even when nothing more was due.
    now = until;
  }
};

}  // namespace

TEST(SkypeTimers, QueuedTimersTickEachPeriodUntilStoppedAndARestartBeginsAnew) {
  ClockQueue q;
  CQueuedSkypeTimers timers;
  std::vector<std::pair<unsigned, SkypeTimer>> ticks;
  bool stopPollInTick = false;
  // Attach hands the timers the clock queue's port and the tick handler; the handler records each
  // tick with its time.
  timers.Attach(q.Port(), [&](SkypeTimer t) {
    ticks.push_back({q.now, t});
    if (stopPollInTick && t == SkypeTimer::StatusPoll) timers.StopTimer(t);  // a one-shot
  });

  timers.StartTimer(SkypeTimer::ActiveCalls, 1000);
  timers.StartTimer(SkypeTimer::Ping, 30000);
  // Ticks at 1000, 2000 and 3000; the ping booked for 30000 is not yet due.
  q.AdvanceTo(3500);
  EXPECT_EQ(ticks, (std::vector<std::pair<unsigned, SkypeTimer>>{
                       {1000, SkypeTimer::ActiveCalls}, {2000, SkypeTimer::ActiveCalls}, {3000, SkypeTimer::ActiveCalls}}));

  // A restart: the tick booked for 4000 falls through, the new period counts from now.
  ticks.clear();
  // Restarted at 3500, so the old 4000 booking is ignored and the next tick is due at 4500.
  timers.StartTimer(SkypeTimer::ActiveCalls, 1000);
  q.AdvanceTo(4400);
  EXPECT_TRUE(ticks.empty());
  // Advancing to 5501 takes in the tick due at 5500.
  q.AdvanceTo(5501);
  // Started at 3500: ticks at 4500 and 5500.
  EXPECT_EQ(ticks, (std::vector<std::pair<unsigned, SkypeTimer>>{{4500, SkypeTimer::ActiveCalls},
                                                                 {5500, SkypeTimer::ActiveCalls}}));

  // Stopped from its own tick: it ticks once.
  ticks.clear();
  stopPollInTick = true;
  // Started at 5501, StatusPoll first ticks at 6501 and stops itself. ActiveCalls is stopped, so
  // the only other tick is the ping at 30000, counted from its start at 0.
  timers.StartTimer(SkypeTimer::StatusPoll, 1000);
  timers.StopTimer(SkypeTimer::ActiveCalls);
  q.AdvanceTo(30000);
  EXPECT_EQ(ticks, (std::vector<std::pair<unsigned, SkypeTimer>>{{6501, SkypeTimer::StatusPoll},
                                                                 {30000, SkypeTimer::Ping}}));
  EXPECT_FALSE(timers.IsRunning(SkypeTimer::StatusPoll));
  EXPECT_TRUE(timers.IsRunning(SkypeTimer::Ping));

  // No queue to run on (the window has gone): the timer counts as stopped.
  q.refuse = true;
  // With the port refusing, nothing can be booked, so the timer never counts as running.
  timers.StartTimer(SkypeTimer::ChatOpen, 500);
  EXPECT_FALSE(timers.IsRunning(SkypeTimer::ChatOpen));
}

}  // namespace tovik::skypetest
