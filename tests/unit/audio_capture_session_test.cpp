#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio/input/CaptureSession.h"
#include "base/Text.h"
#include "wasapi_model.h"

namespace tovik {
namespace {

using namespace tovik_test;

// How much time a side was given, whatever the formats it went through.
struct TimeSink : ICaptureSink {
  bool SetFormat(const CaptureFormat& format) override {
    rate = format.rate;
    return format.Valid();
  }
  void SetPresent(bool p) override { present = p; }
  void OnPacket(const void*, std::size_t frames, bool silent) override {
    seconds += static_cast<double>(frames) / rate;
    if (silent) silence += static_cast<double>(frames) / rate;
    longest = std::max(longest, static_cast<double>(frames) / rate);
  }
  int rate = 0;
  bool present = true;
  double seconds = 0;
  double silence = 0;
  double longest = 0;  // the longest single piece
};

struct Told {
  CaptureChange::Kind kind;
  std::wstring name;
  bool operator==(const Told& o) const { return kind == o.kind && name == o.name; }
};

std::wstring Describe(const std::vector<Told>& told) {
  std::wstring out;
  for (const auto& t : told) out += (t.kind == CaptureChange::Kind::Lost ? L"lost; " : L"to " + t.name + L"; ");
  return out;
}

// A 16 s run of one side on a machine whose devices change as each case says: the side
// gets exactly 16 s (audio, then silence where there is none), the user hears of each
// change once, and a default is followed within a second.
TEST(AudioCaptureSession, DevicesComeAndGoAndTheTimeLineHolds) {
  using K = CaptureChange::Kind;
  struct Case {
    const char* name;
    std::wstring chosen;
    std::wstring firstDefault;
    std::int64_t changeAt;  // -1: nothing for the side to follow
    std::function<void(ModelClock&, ModelEndpoints&)> script;
    std::vector<Told> told;
    std::wstring endsOn;
    double silence;  // about this much of the run is silence
  };
  const std::vector<Case> cases = {
      {"the chosen microphone unplugged at 7 s: the default takes over", L"usb", L"builtin", 7 * kSecondNs,
       [](ModelClock& c, ModelEndpoints& e) { c.At(7 * kSecondNs, [&e] { e.Remove(L"usb"); }); },
       {{K::MovedTo, L"Name of builtin"}}, L"builtin", 0},
      {"the chosen one fails without a notification and cannot be opened again", L"usb", L"builtin", 7 * kSecondNs,
       [](ModelClock&, ModelEndpoints& e) { e.devices[1].removedAt = 7 * kSecondNs; },
       {{K::MovedTo, L"Name of builtin"}}, L"builtin", 0},
      {"the chosen one stalls at 6 s and fails at 7 s; the default takes 0.8 s to start", L"usb", L"builtin",
       7 * kSecondNs,
       [](ModelClock&, ModelEndpoints& e) {
         e.devices[1].stallAt = 6 * kSecondNs;
         e.devices[1].removedAt = 7 * kSecondNs;
         e.devices[0].startDelay = 800 * kMsNs;
       },
       {{K::MovedTo, L"Name of builtin"}}, L"builtin", 1.8},
      {"the chosen one goes quiet at 6 s and never fails: opened again after a second, given up when that "
       "stream gives nothing for 5 s",
       L"usb", L"builtin", 7 * kSecondNs, [](ModelClock&, ModelEndpoints& e) { e.devices[1].stallAt = 6 * kSecondNs; },
       {{K::MovedTo, L"Name of builtin"}}, L"builtin", 6.0},
      {"the chosen one changes its format at 7 s: opened again in the new one, no move", L"usb", L"builtin",
       7 * kSecondNs,
       [](ModelClock&, ModelEndpoints& e) {
         e.devices[1].formatChangeAt = 7 * kSecondNs;
         e.devices[1].newRate = 48000;
       },
       {}, L"usb", 0},
      {"another program holds the chosen one in exclusive mode from 5 s to 9 s: the default stands in, then "
       "the chosen one is back",
       L"usb", L"builtin", 5 * kSecondNs,
       [](ModelClock&, ModelEndpoints& e) {
         e.devices[1].exclusiveFrom = 5 * kSecondNs;
         e.devices[1].exclusiveTo = 9 * kSecondNs;
       },
       {{K::MovedTo, L"Name of builtin"}, {K::MovedTo, L"Name of usb"}}, L"usb", 0},
      {"the chosen one unplugged at 4 s and plugged back at 10 s: taken back at once", L"usb", L"builtin", 4 * kSecondNs,
       [](ModelClock& c, ModelEndpoints& e) {
         c.At(4 * kSecondNs, [&e] { e.Remove(L"usb"); });
         c.At(10 * kSecondNs, [&e] { e.Activate(L"usb"); });
       },
       {{K::MovedTo, L"Name of builtin"}, {K::MovedTo, L"Name of usb"}}, L"usb", 0},
      {"the machine sleeps 8 hours at 5 s with the chosen one present: no silence for the time asleep", L"usb",
       L"builtin", -1, [](ModelClock& c, ModelEndpoints&) { c.Sleep(5 * kSecondNs, 8 * 3600 * kSecondNs); }, {},
       L"usb", 0},
      {"a first packet flagged as a discontinuity, and packets without a position", L"usb", L"builtin", -1,
       [](ModelClock&, ModelEndpoints& e) {
         e.devices[1].firstDiscontinuity = true;
         e.devices[1].timestampErrorEvery = 7;
       },
       {}, L"usb", 0},
      {"nothing chosen: a headset plugged in at 5 s becomes the default and is followed", L"", L"builtin", 5 * kSecondNs,
       [](ModelClock& c, ModelEndpoints& e) { c.At(5 * kSecondNs, [&e] { e.SetDefault(L"usb"); }); },
       {{K::MovedTo, L"Name of usb"}}, L"usb", 0},
      {"a chosen endpoint stays when the default changes", L"usb", L"builtin", -1,
       [](ModelClock& c, ModelEndpoints& e) { c.At(5 * kSecondNs, [&e] { e.SetDefault(L"other"); }); },
       {}, L"usb", 0},
      {"the same default reported again (for another role) is no reason to reopen", L"", L"builtin", -1,
       [](ModelClock& c, ModelEndpoints& e) { c.At(5 * kSecondNs, [&e] { e.SetDefault(L"builtin"); }); },
       {}, L"builtin", 0},
      {"the only microphone unplugged at 6 s: silence to the end", L"", L"builtin", 6 * kSecondNs,
       [](ModelClock& c, ModelEndpoints& e) { c.At(6 * kSecondNs, [&e] { e.Remove(L"builtin"); }); },
       {{K::Lost, L""}}, L"", 10},
      {"no microphone at all until one appears at 3.5 s: opened at once", L"", L"", 3500 * kMsNs,
       [](ModelClock& c, ModelEndpoints& e) { c.At(3500 * kMsNs, [&e] { e.SetDefault(L"builtin"); }); },
       {{K::Lost, L""}, {K::MovedTo, L"Name of builtin"}}, L"builtin", 3.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelClock clock;
    clock.stopAt = 16 * kSecondNs;
    ModelEndpoints endpoints(clock);
    endpoints.Add({L"builtin", false, 48000, 0, 10000});
    endpoints.Add({L"usb", false, 44100, 120, 10000});
    endpoints.Add({L"other", false, 16000, 0, 3000});
    endpoints.defaultId = c.firstDefault;
    TimeSink sink;
    std::vector<Told> told;
    CCaptureSession session(endpoints, sink, c.chosen,
                            [&](const CaptureChange& ch) { told.push_back({ch.kind, ch.name}); });
    endpoints.onDefaultChanged = [&](const std::wstring& id) { session.OnDefaultChanged(id); };
    endpoints.onGone = [&](const std::wstring& id) { session.OnEndpointGone(id); };
    endpoints.onActive = [&](const std::wstring& id) { session.OnEndpointActive(id); };
    c.script(clock, endpoints);
    clock.stopAt += clock.AsleepBetween(0, INT64_MAX);  // 16 s awake
    session.Run();

    EXPECT_EQ(clock.Unbiased(), 16 * kSecondNs);
    EXPECT_EQ(Describe(told), Describe(c.told));
    EXPECT_EQ(session.CurrentId(), c.endsOn);
    EXPECT_EQ(sink.present, !c.endsOn.empty());
    // All but what the device captured after the last wake.
    EXPECT_NEAR(sink.seconds, 16.0, 0.06);
    EXPECT_NEAR(sink.silence, c.silence, 0.1);
    // The change is acted on within a second.
    if (c.changeAt < 0) {
      EXPECT_EQ(endpoints.opens.size(), 1u);
    } else {
      std::int64_t next = -1;
      for (const auto& o : endpoints.opens)
        if (o.at >= c.changeAt && next < 0) next = o.at;
      ASSERT_GE(next, 0);
      EXPECT_LE(next - c.changeAt, kSecondNs);
    }
  }
}

// An endpoint chosen anew while the side runs (the options, Skype naming its device): the
// session moves to it at its next wake, the 16 s time line whole, and the user's own choice
// is no news to tell. The same choice again, or one undone before the thread took it,
// reopens nothing.
TEST(AudioCaptureSession, AnEndpointChosenAnewIsMovedToWithTheTimeLineKept) {
  struct Case {
    const char* name;
    std::wstring chosen;
    std::vector<std::wstring> choices;  // made one after the other at 5 s
    std::wstring endsOn;
    std::size_t opens;  // by 100 ms after the choice
    std::size_t later;  // after that: the tries of a chosen one that cannot be opened
  };
  const std::vector<Case> cases = {
      {"another chosen", L"usb", {L"other"}, L"other", 2, 0},
      {"one chosen where the default was captured", L"", {L"usb"}, L"usb", 2, 0},
      {"back to the default", L"usb", {L""}, L"builtin", 2, 0},
      {"one that cannot be opened: the default stands in, the choice tried every 3 s", L"usb", {L"gone"}, L"builtin",
       3, 3},
      {"the same again", L"usb", {L"usb"}, L"usb", 1, 0},
      {"undone before the thread took it", L"usb", {L"other", L"usb"}, L"usb", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelClock clock;
    clock.stopAt = 16 * kSecondNs;
    ModelEndpoints endpoints(clock);
    endpoints.Add({L"builtin", false, 48000, 0, 10000});
    endpoints.Add({L"usb", false, 44100, 120, 10000});
    endpoints.Add({L"other", false, 16000, 0, 3000});
    endpoints.defaultId = L"builtin";
    TimeSink sink;
    std::vector<Told> told;
    CCaptureSession session(endpoints, sink, c.chosen,
                            [&](const CaptureChange& ch) { told.push_back({ch.kind, ch.name}); });
    clock.At(5 * kSecondNs, [&] {
      for (const std::wstring& id : c.choices) session.ChangeChosen(id);
    });
    session.Run();

    EXPECT_EQ(session.CurrentId(), c.endsOn);
    const auto soon = static_cast<std::size_t>(std::count_if(
        endpoints.opens.begin(), endpoints.opens.end(), [](const auto& o) { return o.at <= 5100 * kMsNs; }));
    EXPECT_EQ(soon, c.opens) << "moved at the next wake";
    EXPECT_EQ(endpoints.opens.size() - soon, c.later);
    if (c.opens > 1) EXPECT_GE(endpoints.opens[1].at, 5 * kSecondNs);
    EXPECT_TRUE(told.empty()) << WideToUtf8(Describe(told));
    EXPECT_NEAR(sink.seconds, 16.0, 0.06);
  }
}

// The log hears of each stream and of lost audio once a minute, not once a packet: the
// capture thread is held up (the buffer overruns, the next packet follows a discontinuity)
// three times within a minute and once in the next.
TEST(AudioCaptureSession, LostAudioIsLoggedPerMinuteBesideEachStreamsOpenAndEnd) {
  struct Lines : ILog {
    std::vector<std::wstring> lines;  // one capture thread writes
    void Write(std::wstring text) override { lines.push_back(std::move(text)); }
  } log;
  ModelClock clock;
  clock.stopAt = 80 * kSecondNs;
  ModelEndpoints endpoints(clock);
  endpoints.Add({L"builtin", false, 48000, 0, 10000});
  endpoints.defaultId = L"builtin";
  for (std::int64_t at : {2, 5, 8, 70})
    clock.At(at * kSecondNs, [&clock] { clock.now += 1500 * kMsNs; });
  TimeSink sink;
  CCaptureSession session(endpoints, sink, L"", {});
  session.SetLog(&log, L"microphone");
  session.Run();
  EXPECT_EQ(log.lines, (std::vector<std::wstring>{
                           L"capture microphone: opened \"Name of builtin\" (default), 48000 Hz, 1 ch, 16-bit integer",
                           L"capture microphone: 3 discontinuities (audio lost) in 60 s",
                           L"capture microphone: 1 discontinuities (audio lost) in 9 s",
                           L"capture microphone: \"Name of builtin\" stopped",
                       }));
}

TEST(AudioCaptureSession, AnEmptySideRetriesEverySecondAndStopsAtOnce) {
  ModelClock clock;
  clock.stopAt = 5500 * kMsNs;
  ModelEndpoints endpoints(clock);
  TimeSink sink;
  int told = 0;
  CCaptureSession session(endpoints, sink, L"", [&](const CaptureChange&) { ++told; });
  session.Run();
  EXPECT_EQ(told, 1);
  // Tries at 0, 1, 2, 3, 4 and 5 s (each wait ending on a tick).
  ASSERT_EQ(endpoints.opens.size(), 6u);
  for (std::size_t i = 0; i < endpoints.opens.size(); ++i)
    EXPECT_NEAR(static_cast<double>(endpoints.opens[i].at) / kSecondNs, static_cast<double>(i), 0.02) << i;
  EXPECT_EQ(sink.rate, CCaptureSession::SilenceFormat().rate);
  EXPECT_FALSE(sink.present);
  EXPECT_NEAR(sink.silence, 5.5, 0.002);
  EXPECT_EQ(sink.seconds, sink.silence);
  // In pieces the mixer can pair as they come (its queue holds about 275 ms).
  EXPECT_LE(sink.longest, 0.1);
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {

using namespace tovik_test;

// An endpoint whose streams keep failing, before or right after their first packet, is
// opened again at once the first time, then after 1, 2, 4 and every 8 s: the capture thread
// idles instead of spinning, and the side gets its silence meanwhile. A new default is
// still opened at once, whatever the wait.
TEST(AudioCaptureSession, AStreamThatKeepsFailingIsReopenedLessAndLessOften) {
  struct Case {
    const char* name;
    bool atOnce;               // fails before its first packet (else right after it)
    std::int64_t newDefaultAt;  // -1: none
  };
  const std::vector<Case> cases = {
      {"fails before its first packet", true, -1},
      {"fails right after its first packet", false, -1},
      {"fails right after its first packet; a working default appears at 100.3 s", false, 100300 * kMsNs},
  };
  constexpr std::int64_t kMinuteNs = 60 * kSecondNs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelClock clock;
    clock.stopAt = 10 * kMinuteNs;
    ModelEndpoints endpoints(clock);
    ModelDevice failing;
    failing.id = L"builtin";
    failing.failsAtOnce = c.atOnce;
    failing.failsAfterFirstPacket = !c.atOnce;
    endpoints.Add(failing);
    ModelDevice usb;
    usb.id = L"usb";
    endpoints.Add(usb);
    endpoints.defaultId = L"builtin";
    TimeSink sink;
    CCaptureSession session(endpoints, sink, L"", {});
    endpoints.onDefaultChanged = [&](const std::wstring& id) { session.OnDefaultChanged(id); };
    if (c.newDefaultAt >= 0) clock.At(c.newDefaultAt, [&endpoints] { endpoints.SetDefault(L"usb"); });
    session.Run();

    std::vector<int> perMinute(10, 0);
    std::int64_t usbAt = -1;
    for (const auto& o : endpoints.opens) {
      if (o.id == L"builtin") ++perMinute[static_cast<std::size_t>(o.at / kMinuteNs)];
      if (o.id == L"usb" && usbAt < 0) usbAt = o.at;
    }
    // 0, 0, 1, 3, 7, 15, ... 55 s in the first minute; then every 8 s.
    EXPECT_EQ(perMinute[0], 11);
    for (std::size_t m = 1; m < perMinute.size(); ++m) {
      const std::int64_t from = static_cast<std::int64_t>(m) * kMinuteNs;
      if (c.newDefaultAt >= 0 && from > c.newDefaultAt) {
        EXPECT_EQ(perMinute[m], 0) << "minute " << m;  // on the new default
      } else if (c.newDefaultAt < 0 || from + kMinuteNs <= c.newDefaultAt) {
        EXPECT_GE(perMinute[m], 7) << "minute " << m;
        EXPECT_LE(perMinute[m], 8) << "minute " << m;
      }
    }
    if (c.newDefaultAt >= 0) {
      EXPECT_GE(usbAt, c.newDefaultAt);
      // At the end of the silence step under way, not of the back-off.
      EXPECT_LE(usbAt - c.newDefaultAt, CCaptureSession::kSilenceStepMs * kMsNs + kWindowsTickNs);
      EXPECT_EQ(session.CurrentId(), L"usb");
    }
    // The time line holds through every try.
    EXPECT_NEAR(sink.seconds, 600.0, 0.2);
  }
}

// A chosen microphone that opens but gives nothing (a headset still waking, a driver that
// starts late) is left for the default, and opened again beside it after 30 s, then after
// 60 s, then every 2 minutes, each time for 5 s: once that stream delivers the side moves
// back to it without a gap. One that never delivers costs the recording nothing.
TEST(AudioCaptureSession, AChosenEndpointThatGaveNothingIsTriedAgainBesideTheDefault) {
  using K = CaptureChange::Kind;
  struct Case {
    const char* name;
    std::int64_t silentUntil;
    std::vector<double> usbOpens;  // seconds
    bool back;
    int runSeconds;
  };
  const std::vector<Case> cases = {
      {"silent for its first 20 s: taken back at the first try", 20 * kSecondNs, {0, 35}, true, 120},
      {"silent for its first 50 s: taken back at the second", 50 * kSecondNs, {0, 35, 100}, true, 120},
      {"never delivers", INT64_MAX / 4, {0, 35, 100, 225}, false, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelClock clock;
    clock.stopAt = c.runSeconds * kSecondNs;
    ModelEndpoints endpoints(clock);
    ModelDevice builtin, usb;
    builtin.id = L"builtin";
    usb.id = L"usb";
    usb.rate = 44100;
    usb.silentUntil = c.silentUntil;
    endpoints.Add(builtin);
    endpoints.Add(usb);
    endpoints.defaultId = L"builtin";
    TimeSink sink;
    std::vector<Told> told;
    CCaptureSession session(endpoints, sink, L"usb",
                            [&](const CaptureChange& ch) { told.push_back({ch.kind, ch.name}); });
    struct Lines : ILog {
      int stillNothing = 0;
      void Write(std::wstring text) override {
        if (text.find(L"\"Name of usb\" (chosen) still gives nothing") != std::wstring::npos) ++stillNothing;
      }
    } log;
    session.SetLog(&log, L"microphone");
    session.Run();

    std::vector<double> usbOpens;
    for (const auto& o : endpoints.opens)
      if (o.id == L"usb") usbOpens.push_back(static_cast<double>(o.at) / kSecondNs);
    ASSERT_EQ(usbOpens.size(), c.usbOpens.size());
    for (std::size_t i = 0; i < usbOpens.size(); ++i) EXPECT_NEAR(usbOpens[i], c.usbOpens[i], 0.1) << i;
    std::vector<Told> expected = {{K::MovedTo, L"Name of builtin"}};
    if (c.back) expected.push_back({K::MovedTo, L"Name of usb"});
    EXPECT_EQ(Describe(told), Describe(expected));
    EXPECT_EQ(session.CurrentId(), c.back ? L"usb" : L"builtin");
    // Each try that found it silent is in the log.
    EXPECT_EQ(log.stillNothing, static_cast<int>(c.usbOpens.size()) - (c.back ? 2 : 1));
    // Silent only for the first stream's 5 s: the tries beside the default cost nothing.
    EXPECT_NEAR(sink.seconds, c.runSeconds, 0.06);
    EXPECT_NEAR(sink.silence, 5.0, 0.1);
  }
}

}  // namespace
}  // namespace tovik
