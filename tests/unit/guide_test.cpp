// The user's guide (README.md) against the program: its settings table names every value the
// program keeps under its registry key, with the default a fresh profile takes, and its
// notices table quotes every notice word for word. Native only: the guide is read from the
// source tree.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/CallRules.h"
#include "app/DiskSpace.h"
#include "app/RecordingController.h"
#include "audio/engine/DeviceRecorder.h"
#include "audio/input/AudioReceiver.h"
#include "audio/input/CaptureSession.h"
#include "audio/input/RemoteSource.h"
#include "audio/input/SilentSide.h"
#include "base/Text.h"
#include "diagnostics/CrashRecords.h"
#include "history/DataFolderLock.h"
#include "history/RecordStore.h"
#include "history/RecordingJournal.h"
#include "settings/CallProgramSettings.h"
#include "settings/GeneralProfile.h"
#include "settings/MemoryKeyStore.h"
#include "update/AutoUpdater.h"

using namespace tovik;

namespace {

using Row = std::vector<std::string>;

// Strips spaces and tabs at both ends; a cell made only of blanks gives an empty string.
std::string Trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The body rows of the README's table whose header row starts with `header`.
std::vector<Row> GuideTable(const std::string& header) {
  std::ifstream in(std::string(TOVIK_SOURCE_DIR) + "/README.md");
  EXPECT_TRUE(in) << "README.md not found";
  std::vector<Row> rows;
  std::string line;
  bool inTable = false, pastRule = false;
  // Skips lines until one starts with the header, then takes rows until the first line that is
  // empty or does not start with '|', which ends the table.
  while (std::getline(in, line)) {
    if (!inTable) {
      inTable = line.rfind(header, 0) == 0;
      continue;
    }
    if (line.empty() || line[0] != '|') break;
    if (!pastRule) {  // the |---|---| line under the header
      pastRule = true;
      continue;
    }
    Row cells;
    // Dropping the leading pipe before splitting on '|' gives one cell per column. For example, "|
    // `a` | b |" yields " `a` " and " b ", and the trailing pipe adds no empty cell.
    std::stringstream parts(line.substr(1));
    std::string cell;
    while (std::getline(parts, cell, '|')) cells.push_back(Trimmed(cell));
    rows.push_back(cells);
  }
  EXPECT_FALSE(rows.empty()) << "no table headed \"" << header << "\" in README.md";
  return rows;
}

// The first `code` span of a cell; empty when it has none ("empty", "none").
std::string FirstCode(const std::string& cell) {
  const auto a = cell.find('`');
  if (a == std::string::npos) return {};
  const auto b = cell.find('`', a + 1);
  // An unmatched backtick counts as having no code span.
  return b == std::string::npos ? std::string() : cell.substr(a + 1, b - a - 1);
}

// A notice as one line: line breaks become one space each run.
std::string OneLine(const std::wstring& text) {
  std::string out;
  for (char c : WideToUtf8(text)) {
    // A run of line breaks gives one space, and none is added after an existing space. For
    // example, "a\n\nb" and "a \nb" both give "a b"; a leading break gives nothing.
    if (c == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Replaces only the first occurrence of `sample`. For example, ListenFailedText(38377) with
// "38377" becomes the guide's "[port]" form.
std::string Placeholder(std::wstring text, const std::wstring& sample, const std::wstring& name) {
  const auto at = text.find(sample);
  if (at != std::wstring::npos) text.replace(at, sample.size(), name);
  return OneLine(text);
}

}  // namespace

TEST(Guide, TheSettingsTableNamesEverySettingWithItsDefault) {
  CMemoryKeyStore store;
  CGeneralProfile profile(store, ProfileEnvironment{[] { return std::wstring(L"Documents"); }, [] { return 10; }, {}});
  std::map<std::string, std::string> program;
  // A value the profile holds as a number is compared by its decimal form, otherwise by its text.
  for (const std::wstring& name : CGeneralProfile::ValueNames()) {
    const auto number = profile.Number(name);
    program[WideToUtf8(name)] = number ? std::to_string(*number) : WideToUtf8(*profile.Text(name));
  }
  CCallProgramSettings calls(store, profile.KeyPath());
  program[WideToUtf8(CCallProgramSettings::kSwitchValue)] = calls.otherCalls ? "1" : "0";
  // The choices value is expected in the table with an empty default.
  program[WideToUtf8(CCallProgramSettings::kChoicesValue)] = "";

  std::set<std::string> listed;
  for (const Row& row : GuideTable("| Label in Options | Setting |")) {
    ASSERT_GE(row.size(), 3u);
    // Column 1 names the value in a code span and column 2 holds its default in one; a default
    // with no code span compares as empty text.
    const std::string name = FirstCode(row[1]);
    SCOPED_TRACE(name);
    EXPECT_TRUE(listed.insert(name).second) << "listed twice";
    const auto it = program.find(name);
    if (it == program.end()) {
      ADD_FAILURE() << "the guide lists a setting the program does not keep";
      continue;
    }
    EXPECT_EQ(FirstCode(row[2]), it->second) << "the default";
  }
  // Catches the reverse case: a value the program keeps that the table does not list.
  for (const auto& [name, value] : program) EXPECT_TRUE(listed.count(name)) << name << " is missing from the guide";
}

TEST(Guide, TheNoticesTableQuotesEveryNoticeWordForWord) {
  // Traces for a single crash, seven in a row, and a crash with no dump, covering each form of the
  // crash notice.
  const CrashTrace once{L"tovik-crash-1.dmp", 1}, again{L"tovik-crash-1.dmp", 7}, noDump{L"", 1};
  CaptureChange moved{CaptureChange::Kind::MovedTo, L"[device]"}, lost{CaptureChange::Kind::Lost, L""};
  const std::vector<std::string> program = {
      OneLine(SilentSideText(true)),
      OneLine(SilentSideText(false)),
      OneLine(kMicrophoneRefusedText),
      OneLine(CaptureChangeText(true, moved)),
      OneLine(CaptureChangeText(false, moved)),
      OneLine(CaptureChangeText(true, lost)),
      OneLine(CaptureChangeText(false, lost)),
      OneLine(CRemoteSideEndpoints::SwitchText(L"[device]")),
      OneLine(RuleFor(CallSource::SkypeClient).streamsFailedText),
      Placeholder(ListenFailedText(38377), L"38377", L"[port]"),
      OneLine(kDiskTightText),
      OneLine(kWriteStalledText),
      Placeholder(RecoveredText(7), L"7", L"[N]"),
      OneLine(CrashNoticeText(once)),
      Placeholder(CrashNoticeText(again), L"7", L"[N]"),
      OneLine(CrashNoticeText(noDump)),
      Placeholder(RepeatedCrashText(again, L"[folder]"), L"7", L"[N]"),
      OneLine(HistoryReadText(HistoryRead::Unreadable, L"[file]", L"[copy]")),
      OneLine(HistoryReadText(HistoryRead::Unavailable, L"[file]", L"")),
      OneLine(HistoryUnsavedText(L"[file]")),
      OneLine(DataFolderTakenText(L"[folder]")),
      OneLine(CAutoUpdater::kNewVersionText),
  };
  std::set<std::string> quoted;
  for (const Row& row : GuideTable("| Notice |")) {
    ASSERT_GE(row.size(), 3u);
    const std::string& cell = row[0];
    // Takes the text between the cell's first and last double quote, so quotes inside a notice are
    // kept.
    const auto a = cell.find('"'), b = cell.rfind('"');
    ASSERT_TRUE(a != std::string::npos && b > a) << "not in quotes: " << cell;
    const std::string text = cell.substr(a + 1, b - a - 1);
    EXPECT_TRUE(std::count(program.begin(), program.end(), text)) << "the program never says: " << text;
    // Columns 1 and 2 must both be filled for every notice.
    EXPECT_FALSE(row[1].empty() || row[2].empty()) << "no meaning or advice for: " << text;
    quoted.insert(text);
  }
  // Every notice the program can show must be quoted somewhere in the table.
  for (const std::string& text : program) EXPECT_TRUE(quoted.count(text)) << "missing from the guide: " << text;
}

#endif
