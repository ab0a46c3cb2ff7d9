// Which process a capture of the call program's sound starts from, over a machine's process
// table and its render endpoints' audio sessions: the tree that holds the program's
// playing session, whichever copy or helper that is, else the top of the program's tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/CallOrigin.h"
#include "base/Text.h"

namespace tovik {
namespace {

// The running processes with their parents and executables.
struct Machine : IProcessList, IRenderSessions {
  // One row of the fake process table: the process id, its parent's id and the executable's full
  // path.
  struct Running {
    std::uint32_t id;
    std::uint32_t parent;
    std::wstring path;
  };
  // Snapshot lists the rows in this order, so a case can put a child ahead of its parent.
  std::vector<Running> running;
  // std::nullopt stands for sessions that cannot be read, which differs from an empty list
  // (readable, but none); RenderSessions hands it back as it is.
  std::optional<std::vector<RenderSession>> sessions;

  // Each entry carries only the file name, cut after the last backslash:
  // "C:\\Windows\\explorer.exe" gives "explorer.exe". A path with no backslash stays whole,
  // because npos + 1 wraps to 0. The snapshot is never std::nullopt.
  std::optional<std::vector<ProcessEntry>> Snapshot() override {
    std::vector<ProcessEntry> out;
    for (const Running& r : running) out.push_back({r.id, r.path.substr(r.path.find_last_of(L'\\') + 1), r.parent});
    return out;
  }
  // A linear search by id; an id that is not in the table gives 0.
  std::uint32_t ParentId(std::uint32_t id) override {
    for (const Running& r : running)
      if (r.id == id) return r.parent;
    return 0;
  }
  // The same cut to the file name as in Snapshot; an unknown id gives kUnknownModule.
  std::wstring ModuleBaseName(std::uint32_t id) override {
    for (const Running& r : running)
      if (r.id == id) return r.path.substr(r.path.find_last_of(L'\\') + 1);
    return kUnknownModule;
  }
  // The full path, or std::nullopt for an id that is not in the table.
  std::optional<std::wstring> ExecutablePath(std::uint32_t id) override {
    for (const Running& r : running)
      if (r.id == id) return r.path;
    return std::nullopt;
  }
  std::optional<std::vector<RenderSession>> RenderSessions() override { return sessions; }
};

const std::wstring kTeams = L"C:\\Program Files\\WindowsApps\\MSTeams_24193.1805.3040.8975_x64__8wekyb3d8bbwe\\ms-teams.exe";
const std::wstring kWebView = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\msedgewebview2.exe";
const std::wstring kSkype = L"C:\\Program Files\\Microsoft\\Skype for Desktop\\Skype.exe";
const std::wstring kSkypeStore =
    L"C:\\Program Files\\WindowsApps\\Microsoft.SkypeApp_15.120.3202.0_x64__kzf8qxf38zg5c\\SkypeApp.exe";

// Two copies of the new Teams, each playing through web-view helpers started under it; a
// Teams process a system service started; a web-view helper started elsewhere, not
// Teams's; music; and a copy whose parent's id was reused by its own child (a loop).
Machine TeamsMachine() {
  // Sessions stay std::nullopt here; each case sets its own.
  Machine m;
  // Copies 100 and 200 sit under the shell (4). Helper 102 is two levels under 100, through 101.
  // 300's parent is 900, and helper 910 hangs under that same non-program process.
  m.running = {
      {4, 1, L"C:\\Windows\\explorer.exe"},
      {100, 4, kTeams},
      {101, 100, kWebView},
      {102, 101, kWebView},
      {200, 4, kTeams},
      {201, 200, kWebView},
      {300, 900, kTeams},
      {900, 800, L"C:\\Windows\\System32\\svchost.exe"},
      {910, 900, kWebView},
      {500, 4, L"C:\\Users\\a\\AppData\\Roaming\\Spotify\\Spotify.exe"},
      {600, 601, kTeams},
      {601, 600, kWebView},
  };
  return m;
}

TEST(CallProcess, TheTreeThatHoldsTheProgramsPlayingSession) {
  const ProgramRef teams{L"MSTeams_8wekyb3d8bbwe", true};
  // sessions is what RenderSessions returns; chosen is the process id the search must return.
  struct Case {
    const char* what;
    std::optional<std::vector<RenderSession>> sessions;
    std::uint32_t chosen;
  };
  // A trace: in "the louder of two copies", 102 plays at 0.3 against 201 at 0.05, so its tree's
  // top, 100, wins. In "sound before a silent running stream", 201's 0.2 beats 102's 0.0, so 200
  // wins.
  const Case cases[] = {
      {"the sessions cannot be read (Wine): the top of the first copy's tree", std::nullopt, 100},
      {"no session of the program's: the top of the first copy's tree", std::vector<RenderSession>{{500, true, 0.9f}},
       100},
      {"no session at all", std::vector<RenderSession>{}, 100},
      {"a helper under the first copy plays (music louder beside it)",
       std::vector<RenderSession>{{500, true, 0.9f}, {102, true, 0.1f}}, 100},
      {"the second copy plays, the first keeps an idle session",
       std::vector<RenderSession>{{102, false, 0.0f}, {201, true, 0.3f}}, 200},
      {"a running stream before an idle session, both silent",
       std::vector<RenderSession>{{201, false, 0.0f}, {101, true, 0.0f}}, 100},
      {"sound before a silent running stream", std::vector<RenderSession>{{102, true, 0.0f}, {201, true, 0.2f}}, 200},
      {"the louder of two copies playing", std::vector<RenderSession>{{201, true, 0.05f}, {102, true, 0.3f}}, 100},
      {"Teams started by a service plays: that process, not a copy under the shell",
       std::vector<RenderSession>{{300, true, 0.3f}}, 300},
      {"a helper started elsewhere that is not Teams's own does not count",
       std::vector<RenderSession>{{910, true, 0.3f}}, 100},
      {"a parent loop ends at the first process seen twice", std::vector<RenderSession>{{601, true, 0.3f}}, 600},
  };
  // A fresh machine per case, so one case's sessions never leak into the next.
  for (const Case& c : cases) {
    Machine m = TeamsMachine();
    m.sessions = c.sessions;
    // The one fake serves as both the process list and the session source, the latter passed by
    // pointer.
    const CallProcess found = FindCallProcess(m, &m, CallOrigin{CallSource::Microphone, teams});
    EXPECT_EQ(found.processId, c.chosen) << c.what;
    // Every case expects the full kTeams path, including the service-started copy and the loop's
    // copy.
    EXPECT_EQ(found.executable, kTeams) << c.what;
  }
}

TEST(CallProcess, SkypesDesktopTreeBeforeItsStoreEditionUnlessThatPlays) {
  struct Case {
    const char* what;
    std::vector<Machine::Running> running;
    std::optional<std::vector<RenderSession>> sessions;
    CallProcess chosen;
  };
  // Child 41 comes before its root 40, so the root must be found by climbing, not by list order.
  const std::vector<Machine::Running> both = {
      {60, 4, kSkypeStore}, {41, 40, kSkype}, {40, 4, kSkype}, {42, 40, kSkype}};
  // In "no Skype runs", process 4 plays but is not the program, so an empty CallProcess is
  // expected.
  const Case cases[] = {
      {"no session: the desktop client's root, listed after its child", both, std::nullopt, {40, kSkype}},
      {"the desktop client's child plays", both, std::vector<RenderSession>{{42, true, 0.2f}}, {40, kSkype}},
      {"the Store edition plays", both, std::vector<RenderSession>{{60, true, 0.2f}, {42, false, 0.0f}},
       {60, kSkypeStore}},
      {"only the Store edition runs", {{60, 4, kSkypeStore}}, std::vector<RenderSession>{}, {60, kSkypeStore}},
      {"no Skype runs", {{4, 1, L"C:\\Windows\\explorer.exe"}}, std::vector<RenderSession>{{4, true, 0.2f}}, {}},
  };
  for (const Case& c : cases) {
    Machine m;
    m.running = c.running;
    m.sessions = c.sessions;
    EXPECT_EQ(FindCallProcess(m, &m, CallOrigin{CallSource::SkypeClient, {}}), c.chosen) << c.what;
    // The Button source expects an empty CallProcess on every machine, whatever plays.
    EXPECT_EQ(FindCallProcess(m, &m, CallOrigin{CallSource::Button, {}}), CallProcess{}) << c.what;
  }
}

}  // namespace
}  // namespace tovik
