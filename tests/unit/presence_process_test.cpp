#include <gtest/gtest.h>

#include <map>

#include "presence/SkypeProcess.h"

using namespace tovik;

namespace {

struct Proc {
  std::uint32_t id;
  std::uint32_t parent;  // 0: the process can't be queried
  std::wstring name;
  std::wstring path;     // empty: the path can't be read
};

class CFakeProcesses final : public IProcessList {
 public:
  explicit CFakeProcesses(std::vector<Proc> procs, bool snapshotFails = false)
      : m_procs(std::move(procs)), m_fails(snapshotFails) {}
  std::optional<std::vector<ProcessEntry>> Snapshot() override {
    if (m_fails) return std::nullopt;
    std::vector<ProcessEntry> out;
    for (const Proc& p : m_procs) out.push_back({p.id, p.name});
    return out;
  }
  std::uint32_t ParentId(std::uint32_t id) override {
    const Proc* p = Find(id);
    return p ? p->parent : 0;
  }
  std::wstring ModuleBaseName(std::uint32_t id) override {
    const Proc* p = Find(id);
    return p ? p->name : kUnknownModule;
  }
  std::optional<std::wstring> ExecutablePath(std::uint32_t id) override {
    const Proc* p = Find(id);
    if (!p || p->path.empty()) return std::nullopt;
    return p->path;
  }

 private:
  const Proc* Find(std::uint32_t id) const {
    for (const Proc& p : m_procs)
      if (p.id == id) return &p;
    return nullptr;
  }
  std::vector<Proc> m_procs;
  bool m_fails;
};

const std::wstring kStorePath =
    L"C:\\Program Files\\WindowsApps\\Microsoft.SkypeApp_15.61.87.0_x64__kzf8qxf38zg5c\\SkypeApp.exe";

}  // namespace

TEST(PresenceProcess, SelectionOverProcessLists) {
  struct Case {
    const char* what;
    std::vector<Proc> procs;
    std::uint32_t process;
    std::optional<std::wstring> executable;
  } const cases[] = {
      {"a tree of three: the one Explorer started, though its children come first",
       {{4, 0, L"System", L""},
        {310, 200, L"Skype.exe", L"C:\\Skype\\Skype.exe"},
        {100, 1, L"explorer.exe", L"C:\\Windows\\explorer.exe"},
        {200, 100, L"Skype.exe", L"C:\\Skype\\Skype.exe"},
        {320, 200, L"Skype.exe", L"C:\\Skype\\Skype.exe"}},
       200,
       std::nullopt},
      {"capital letters", {{100, 1, L"explorer.exe", L""}, {200, 100, L"SKYPE.EXE", L""}}, 200, std::nullopt},
      {"a parent that can't be queried counts as no Skype", {{200, 0, L"skype.exe", L""}}, 200, std::nullopt},
      {"a dead parent's id", {{200, 99, L"Skype.exe", L""}}, 200, std::nullopt},
      {"only the whole name", {{200, 1, L"Skype.exe.bak", L""}, {201, 1, L"MySkype.exe", L""}}, 0, std::nullopt},
      {"none", {{100, 1, L"explorer.exe", L""}}, 0, std::nullopt},
      {"the store edition only", {{100, 1, L"explorer.exe", L""}, {500, 100, L"SkypeApp.exe", kStorePath}}, 0,
       kStorePath},
      {"a store process whose path can't be read is passed over",
       {{500, 100, L"skypeapp.exe", L""}, {501, 100, L"SKYPEAPP.EXE", L"D:\\b\\SkypeApp.exe"}}, 0,
       L"D:\\b\\SkypeApp.exe"},
      {"the other two editions' names",
       {{600, 1, L"SkypeBridge.exe", L"C:\\a\\SkypeBridge.exe"}}, 0, L"C:\\a\\SkypeBridge.exe"},
      {"", {{601, 1, L"skypebackgroundhost.exe", L"C:\\a\\SkypeBackgroundHost.exe"}}, 0,
       L"C:\\a\\SkypeBackgroundHost.exe"},
  };
  for (const Case& c : cases) {
    CFakeProcesses procs(c.procs);
    EXPECT_EQ(FindSkypeProcess(procs), c.process) << c.what;
    EXPECT_EQ(FindSkypeExecutable(procs), c.executable) << c.what;
  }
}

TEST(PresenceProcess, FailedSnapshotIsNoSkype) {
  CFakeProcesses procs({{200, 100, L"Skype.exe", L"C:\\Skype.exe"}, {500, 1, L"SkypeApp.exe", kStorePath}}, true);
  EXPECT_EQ(FindSkypeProcess(procs), 0u);
  EXPECT_EQ(FindSkypeExecutable(procs), std::nullopt);
}

TEST(PresenceProcess, EditionNamesAreAssembledAndMatchedWhole) {
  const std::vector<std::wstring> names = SkypeExecutableNames();
  EXPECT_EQ(names, (std::vector<std::wstring>{L"SkypeBridge.exe", L"SkypeBackgroundHost.exe", L"SkypeApp.exe"}));
  for (const wchar_t* yes : {L"Skype.exe", L"skypeapp.EXE", L"SKYPEBRIDGE.exe", L"SkypeBackgroundHost.exe"})
    EXPECT_TRUE(IsSkypeExecutableName(yes)) << yes;
  for (const wchar_t* no : {L"chrome.exe", L"Code.exe", L"Skype", L"Skype.exe ", L"xSkypeApp.exe", L""})
    EXPECT_FALSE(IsSkypeExecutableName(no)) << no;
}
