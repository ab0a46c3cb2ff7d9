/*
 * Tests the update checker against a fake site and a fake user. FakeSite answers each URL from a
 * map and records every URL and byte limit it is asked for; FakeUser records each box and page and
 * answers every box the same way. Most tests build a CAutoUpdater over these two, run one Check
 * mode or the whole Run, and compare the recorded requests, boxes and pages with a case table.
 * Later tests drive the updater's thread through Start, RequestStop and Stop to show that leaving
 * ends a wait or a fetch at once. The last two tests cover reading a local site root and a test
 * wait from text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cwchar>
#include <condition_variable>
#include <future>
#include <mutex>
#include <map>
#include <string>
#include <vector>

#include "base/Product.h"
#include "base/Site.h"
#include "base/Text.h"
#include "update/AutoUpdater.h"

using namespace tovik;

namespace {

// Every file is keyed as kRoot plus its name, so a URL the updater builds any other way misses the
// map and gets the 404 below.
const std::wstring kRoot = L"http://127.0.0.1:8000/";

// A site whose files answer as the case says; it records what was asked.
class FakeSite final : public IUpdateFetcher {
 public:
  std::map<std::wstring, FetchResult> files;
  std::vector<std::wstring> requested;
  std::vector<std::size_t> limits;

  // The URL and limit are recorded before the lookup, so `requested` lists unknown files too. The
  // answer ignores maxBytes, so trimming to the limit is the updater's own job.
  FetchResult Fetch(const std::wstring& url, std::size_t maxBytes) override {
    requested.push_back(url);
    limits.push_back(maxBytes);
    auto it = files.find(url);
    if (it != files.end()) return it->second;
    // A file not in the map comes back answered with status 404 and an HTML body, not as a
    // transport failure.
    return FetchResult{FetchResult::Kind::Answered, 404, "<html>Not Found</html>"};
  }
  // Answers return at once, so there is nothing to cancel.
  void Cancel() override {}
};

// Records the boxes and pages; answers every box with `answer`.
class FakeUser final : public IUpdateUser {
 public:
  bool answer = true;
  std::vector<std::pair<UpdateBox, std::wstring>> boxes;
  std::vector<std::wstring> pages;

  // Every box gets the same answer; true stands for choosing OK.
  bool Show(UpdateBox box, const std::wstring& text) override {
    boxes.emplace_back(box, text);
    return answer;
  }
  void OpenPage(const std::wstring& url) override { pages.push_back(url); }
};

// Ok is an answered 200, Status an answered reply with any status, Failure a transport failure
// with status 0 and no body.
FetchResult Ok(std::string body) { return FetchResult{FetchResult::Kind::Answered, 200, std::move(body)}; }
FetchResult Status(int status, std::string body) { return FetchResult{FetchResult::Kind::Answered, status, std::move(body)}; }
FetchResult Failure(FetchResult::Kind kind) { return FetchResult{kind, 0, {}}; }

}  // namespace

// This build's code, as the site's ver.ini names it, and the next one.
const std::string kOurs = WideToUtf8(CAutoUpdater::kVersionCode);
// For example, if kOurs is "819", kNext is "820" and kPrevious is "818".
const std::string kNext = std::to_string(std::stoi(kOurs) + 1);
const std::string kPrevious = std::to_string(std::stoi(kOurs) - 1);

TEST(UpdateCheck, TheVersionCodeComesFromTheProgramsVersion) {
  // major * 100 + minor * 10 + patch: the code the site has always used (8.0.19 is 819).
  int major = 0, minor = 0, patch = 0;
  // All three numbers must parse, or the test stops here. For example, "8.0.19" gives 8*100 + 0*10
  // + 19 = 819.
  ASSERT_EQ(std::swscanf(kProductVersion, L"%d.%d.%d", &major, &minor, &patch), 3) << WideToUtf8(kProductVersion);
  EXPECT_EQ(kOurs, std::to_string(major * 100 + minor * 10 + patch));
}

// The table shows that only the exact code counts as current. An older code and a trailing line
// break both count as new, while a leading UTF-8 byte-order mark is ignored. Any status other than
// 200, 0 included, means CannotOpen even when the body is a number.
TEST(UpdateCheck, VersionAnswers) {
  const std::wstring download = kRoot + L"download.htm";
  struct Case {
    const char* name;
    FetchResult answer;
    CheckResult result;
  } const cases[] = {
      {"the same version", Ok(kOurs), CheckResult::Done},
      {"a newer version", Ok(kNext), CheckResult::NewVersion},
      {"an older version", Ok(kPrevious), CheckResult::NewVersion},
      {"a trailing line break", Ok(kOurs + "\n"), CheckResult::NewVersion},
      {"a byte-order mark", Ok("\xEF\xBB\xBF" + kOurs), CheckResult::Done},
      {"an HTML error page", Ok("<html><body>Service unavailable</body></html>"), CheckResult::NothingRead},
      {"a plain-text 404", Status(404, "820"), CheckResult::CannotOpen},
      {"a 503", Status(503, "820 Service Unavailable"), CheckResult::CannotOpen},
      {"no status", Status(0, "820"), CheckResult::CannotOpen},
      {"an empty answer", Ok(""), CheckResult::NothingRead},
      {"no connection", Failure(FetchResult::Kind::NotConnected), CheckResult::NoConnection},
      {"an address that cannot be opened", Failure(FetchResult::Kind::OpenFailed), CheckResult::CannotOpen},
      {"a read that failed", Failure(FetchResult::Kind::ReadFailed), CheckResult::NothingRead},
  };
  // Each case runs twice. First comes Check alone, which must show no box. Then a full Run with a
  // fresh site and the same user, so the box counts below come only from Run.
  for (const Case& c : cases) {
    FakeSite site;
    FakeUser user;
    site.files[kRoot + L"ver.ini"] = c.answer;
    CAutoUpdater updater(site, user, kRoot, 0);
    EXPECT_EQ(updater.Check(CAutoUpdater::kCheckVersion), c.result) << c.name;
    ASSERT_EQ(site.requested, std::vector<std::wstring>{kRoot + L"ver.ini"}) << c.name;
    EXPECT_EQ(site.limits.front(), CAutoUpdater::kLargestAnswer) << c.name;
    EXPECT_TRUE(user.boxes.empty()) << c.name;

    // The whole sequence: the box and the download page only for a new version, and the
    // notice is asked for in every case.
    FakeSite again;
    // The fresh site starts with no requests. Only ver.ini is copied, so notice.ini gets the
    // default 404: it is asked for but shows no notice box.
    again.files = site.files;
    CAutoUpdater run(again, user, kRoot, 0);
    run.Run();
    // Only a NewVersion result brings the box and the download page; FakeUser answers OK by
    // default.
    const bool announced = c.result == CheckResult::NewVersion;
    EXPECT_EQ(user.boxes.size(), announced ? 1u : 0u) << c.name;
    if (announced) {
      EXPECT_EQ(user.boxes[0].first, UpdateBox::NewVersion);
      EXPECT_EQ(user.boxes[0].second, L"New version is available! Click 'OK' to update Now!");
      EXPECT_EQ(user.pages, std::vector<std::wstring>{download});
    } else {
      EXPECT_TRUE(user.pages.empty()) << c.name;
    }
    // notice.ini is asked for after ver.ini even when the version check failed.
    EXPECT_EQ(again.requested, (std::vector<std::wstring>{kRoot + L"ver.ini", kRoot + L"notice.ini"})) << c.name;
  }
}

// The first byte is the flag: '1' shows the rest as the box text and '0' shows nothing. A bare "1"
// shows an empty box, and the text is decoded as UTF-8. The page opens only when OK is chosen on a
// shown notice.
TEST(UpdateCheck, NoticeAnswers) {
  const std::wstring longText(5000, L'x');
  struct Case {
    const char* name;
    FetchResult answer;
    bool okChosen;
    CheckResult result;
    const wchar_t* shown;  // null: no box
    bool pageOpened;
  } const cases[] = {
      {"a notice, OK", Ok("1Maintenance tonight"), true, CheckResult::Done, L"Maintenance tonight", true},
      {"a notice, Cancel", Ok("1Maintenance tonight"), false, CheckResult::Done, L"Maintenance tonight", false},
      {"a notice in UTF-8", Ok("1Wartung heute Nacht \xE2\x80\x93 K\xC3\xB6ln"), false, CheckResult::Done,
       L"Wartung heute Nacht \u2013 K\u00F6ln", false},
      {"switched off", Ok("0text"), true, CheckResult::Done, nullptr, false},
      {"a flag only", Ok("1"), false, CheckResult::Done, L"", false},
      {"not found", Status(404, "1Maintenance tonight"), true, CheckResult::CannotOpen, nullptr, false},
      {"an empty answer", Ok(""), true, CheckResult::NothingRead, nullptr, false},
      {"no connection", Failure(FetchResult::Kind::NotConnected), true, CheckResult::NoConnection, nullptr, false},
  };
  for (const Case& c : cases) {
    FakeSite site;
    FakeUser user;
    user.answer = c.okChosen;
    site.files[kRoot + L"notice.ini"] = c.answer;
    CAutoUpdater updater(site, user, kRoot, 0);
    EXPECT_EQ(updater.Check(CAutoUpdater::kCheckNotice), c.result) << c.name;
    if (c.shown) {
      ASSERT_EQ(user.boxes.size(), 1u) << c.name;
      EXPECT_EQ(user.boxes[0].first, UpdateBox::Notice) << c.name;
      EXPECT_EQ(user.boxes[0].second, c.shown) << c.name;
    } else {
      EXPECT_TRUE(user.boxes.empty()) << c.name;
    }
    // The notice's page is kRoot plus quelvarin.htm, not the download page.
    EXPECT_EQ(user.pages, c.pageOpened ? std::vector<std::wstring>{kRoot + L"quelvarin.htm"} : std::vector<std::wstring>{})
        << c.name;
  }
}

// ver.ini is 4096 '8's followed by "<html>". Cut at 4096 bytes, it is only digits that differ from
// kOurs, so it reads as NewVersion rather than as an HTML page. The notice keeps its flag plus
// 4095 'x's out of 5000.
TEST(UpdateCheck, OnlyTheFirst4096BytesCount) {
  // A fetcher that hands over more than it was asked for: the rest is not used.
  FakeSite site;
  FakeUser user;
  site.files[kRoot + L"notice.ini"] = Ok("1" + std::string(5000, 'x'));
  site.files[kRoot + L"ver.ini"] = Ok(std::string(4096, '8') + "<html>");
  CAutoUpdater updater(site, user, kRoot, 0);
  EXPECT_EQ(updater.Check(CAutoUpdater::kCheckVersion), CheckResult::NewVersion);
  EXPECT_EQ(updater.Check(CAutoUpdater::kCheckNotice), CheckResult::Done);
  ASSERT_EQ(user.boxes.size(), 1u);
  EXPECT_EQ(user.boxes[0].second, std::wstring(4095, L'x'));
}

// "Check for updates at start-up", asked once the first wait has ended: off, nothing is asked
// of the site and nothing is shown; on, the whole check runs.
TEST(UpdateCheck, RunsOnlyWhenWanted) {
  // With the setting on, Run makes two requests and shows two boxes (new version and notice).
  // Since OK is chosen each time, it opens two pages. The callback is asked once either way.
  for (const bool wanted : {true, false}) {
    SCOPED_TRACE(wanted ? "on" : "off");
    FakeSite site;
    FakeUser user;
    site.files[kRoot + L"ver.ini"] = Ok(kNext);
    site.files[kRoot + L"notice.ini"] = Ok("1Maintenance tonight");
    int asked = 0;
    CAutoUpdater updater(site, user, kRoot, 0);
    updater.SetWanted([&] {
      ++asked;
      return wanted;
    });
    updater.Run();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(site.requested.size(), wanted ? 2u : 0u);
    EXPECT_EQ(user.boxes.size(), wanted ? 2u : 0u);
    EXPECT_EQ(user.pages.size(), wanted ? 2u : 0u);
  }
}

// Modes 2 and -1 fetch nothing and report Done.
TEST(UpdateCheck, OtherModesDoNothing) {
  FakeSite site;
  FakeUser user;
  CAutoUpdater updater(site, user, kRoot, 0);
  EXPECT_EQ(updater.Check(2), CheckResult::Done);
  EXPECT_EQ(updater.Check(-1), CheckResult::Done);
  EXPECT_TRUE(site.requested.empty());
}

// The first wait is 60 s. Stop must return well inside 10 s and before any request is made.
TEST(UpdateCheck, LeavingDuringTheFirstWaitEndsAtOnceWithoutARequest) {
  FakeSite site;
  FakeUser user;
  CAutoUpdater updater(site, user, kRoot, 60000);
  updater.Start();
  const auto t0 = std::chrono::steady_clock::now();
  updater.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_TRUE(site.requested.empty());
}

// A server that accepted the request and sends a byte now and then: each byte comes well
// within the receive time-out, so only the cancel ends the fetch. Each case leaves at another
// point of the request; the leaving must not wait for the answer.
TEST(UpdateCheck, LeavingDuringATricklingAnswerEndsTheRequest) {
  // Fetch counts its start, then adds one byte every 20 ms until it reaches maxBytes or is
  // cancelled. The predicate wait wakes at once on Cancel, which makes the fetch return
  // ReadFailed.
  class TricklingSite final : public IUpdateFetcher {
   public:
    FetchResult Fetch(const std::wstring&, std::size_t maxBytes) override {
      std::unique_lock<std::mutex> lock(m_lock);
      ++m_started;
      m_changed.notify_all();
      std::string body;
      // 4096 bytes at a byte per 20 ms would take more than a minute.
      while (body.size() < maxBytes && !m_cancelled) {
        m_changed.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_cancelled; });
        if (!m_cancelled) body.push_back('8');
      }
      if (m_cancelled) return FetchResult{FetchResult::Kind::ReadFailed, 200, {}};
      return FetchResult{FetchResult::Kind::Answered, 200, body};
    }
    void Cancel() override {
      std::lock_guard<std::mutex> lock(m_lock);
      m_cancelled = true;
      m_changed.notify_all();
    }
    void WaitStarted() {
      std::unique_lock<std::mutex> lock(m_lock);
      m_changed.wait(lock, [this] { return m_started > 0; });
    }
    int Started() {
      std::lock_guard<std::mutex> lock(m_lock);
      return m_started;
    }

   private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_started = 0;
    bool m_cancelled = false;
  };
  // Leaving is tried both ways: Stop alone, and RequestStop followed by Stop.
  for (const bool requestStopFirst : {false, true}) {
    SCOPED_TRACE(requestStopFirst ? "RequestStop, then Stop" : "Stop");
    TricklingSite site;
    FakeUser user;
    CAutoUpdater updater(site, user, kRoot, 0);
    updater.Start();
    // The first wait is 0, and waiting here ensures the leave lands during the ver.ini fetch, not
    // before it.
    site.WaitStarted();
    // Leaving runs on its own thread, so a Stop that blocks fails the timed check instead of
    // hanging the test.
    auto leaving = std::async(std::launch::async, [&] {
      if (requestStopFirst) updater.RequestStop();
      updater.Stop();
    });
    // Well short of the trickle's end; a stop that waits for the answer fails here by name.
    ASSERT_EQ(leaving.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "Stop waited for the server";
    // A start count of 1 means notice.ini was never requested after the cancel.
    EXPECT_EQ(site.Started(), 1) << "nothing is requested after the cancel";
    EXPECT_TRUE(user.boxes.empty());
  }
}

TEST(UpdateCheck, LeavingWhileTheNewVersionBoxIsUpOpensNothingMore) {
  FakeSite site;
  site.files[kRoot + L"ver.ini"] = Ok("820");
  site.files[kRoot + L"notice.ini"] = Ok("1Maintenance tonight");
  // The user must exist before the updater, so it reaches the updater through this pointer, which
  // is filled in after construction.
  CAutoUpdater* running = nullptr;
  struct LeavingUser final : IUpdateUser {
    CAutoUpdater** updater;
    std::vector<std::wstring> pages;
    int boxes = 0;
    // Stop is called from inside Show, on the same thread that is running Run. The box is then
    // answered Cancel.
    bool Show(UpdateBox, const std::wstring&) override {
      ++boxes;
      (*updater)->Stop();  // the program leaves while the box is up
      return false;
    }
    void OpenPage(const std::wstring& url) override { pages.push_back(url); }
  } user;
  user.updater = &running;
  CAutoUpdater updater(site, user, kRoot, 0);
  running = &updater;
  // Run must return even though Stop came from its own thread. After that it opens no page and
  // never asks for notice.ini.
  updater.Run();
  EXPECT_EQ(user.boxes, 1);
  EXPECT_TRUE(user.pages.empty());
  EXPECT_EQ(site.requested, std::vector<std::wstring>{kRoot + L"ver.ini"});
}

TEST(UpdateCheck, SiteOverrideOnlyForThisMachine) {
  struct Case {
    const wchar_t* text;
    const wchar_t* root;  // null: refused
  } const cases[] = {
      {L"http://127.0.0.1:8123/", L"http://127.0.0.1:8123/"},
      {L"http://127.0.0.1:8123", L"http://127.0.0.1:8123/"},
      {L"http://localhost/tovik", L"http://localhost/tovik/"},
      {L"HTTP://LocalHost:80/", L"HTTP://LocalHost:80/"},
      {L"http://127.0.0.1", L"http://127.0.0.1/"},
      {L"https://127.0.0.1/", nullptr},
      {L"http://127.0.0.1.example.com/", nullptr},
      {L"http://localhost@example.com/", nullptr},
      {L"http://localhost:80@example.com/", nullptr},
      {L"http://localhostx/", nullptr},
      {L"http://127.0.0.1:/", nullptr},
      {L"http://127.0.0.1:123456/", nullptr},
      {L"http://127.0.0.1/a b", nullptr},
      {L"http://127.0.0.1/?x", nullptr},
      {L"http://www.tovikrecorder.com/", nullptr},
      {L"127.0.0.1:8000", nullptr},
      {L"", nullptr},
  };
  for (const Case& c : cases) {
    const auto root = LocalSiteRoot(c.text);
    if (c.root) {
      // value_or puts a readable "(refused)" in the failure message instead of failing on an empty
      // optional.
      EXPECT_EQ(root.value_or(L"(refused)"), c.root);
    } else {
      EXPECT_FALSE(root.has_value()) << c.text;
    }
  }
}

// The wait is used only together with a local root; otherwise both fall back to kSiteRoot and
// 10000 ms. A wait that is negative, has a suffix or is too large also falls back to 10000, while
// "0" is kept.
TEST(UpdateCheck, TestWaitOnlyWithALocalSite) {
  struct Case {
    const wchar_t* root;
    const wchar_t* wait;
    std::wstring expectedRoot;
    unsigned expectedWait;
  } const cases[] = {
      {nullptr, nullptr, kSiteRoot, 10000},
      {nullptr, L"100", kSiteRoot, 10000},
      {L"http://example.com/", L"100", kSiteRoot, 10000},
      {L"http://127.0.0.1:9/", nullptr, L"http://127.0.0.1:9/", 10000},
      {L"http://127.0.0.1:9/", L"100", L"http://127.0.0.1:9/", 100},
      {L"http://127.0.0.1:9/", L"0", L"http://127.0.0.1:9/", 0},
      {L"http://127.0.0.1:9/", L"-1", L"http://127.0.0.1:9/", 10000},
      {L"http://127.0.0.1:9/", L"5s", L"http://127.0.0.1:9/", 10000},
      {L"http://127.0.0.1:9/", L"99999999999", L"http://127.0.0.1:9/", 10000},
  };
  for (const Case& c : cases) {
    const SiteSettings s = SiteSettingsFrom(c.root, c.wait);
    EXPECT_EQ(s.root, c.expectedRoot) << (c.root ? c.root : L"-") << " " << (c.wait ? c.wait : L"-");
    EXPECT_EQ(s.updateWaitMs, c.expectedWait) << (c.root ? c.root : L"-") << " " << (c.wait ? c.wait : L"-");
  }
}
