// The history window's tree without the window: days, their order and labels, the order
// of recordings, totals, and the texts of a recording's row.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "history/HistoryTree.h"
#include "skype/ContactDirectory.h"

namespace tovik {
namespace {

using Id = CHistoryTreeModel::ItemId;

// A time zone two hours east of UTC, so a local day and a UTC day differ near midnight.
constexpr std::int64_t kZoneOffset = 2 * 3600;

// Turns UTC seconds into the wall-clock fields of the fixed zone by shifting the instant by the
// offset and splitting it into a civil date and a time of day. It never returns nullopt, so every
// time gets a day.
std::optional<LocalTime> ZoneTime(std::int64_t utc) {
  using namespace std::chrono;
  // Adding the offset to the UTC count makes the system-clock calendar arithmetic below give local
  // fields. For example, 2019-03-14 22:30 UTC becomes 2019-03-15 00:30.
  const sys_seconds tp{seconds{utc + kZoneOffset}};
  // floor rather than truncation keeps instants before the epoch on the right day with a positive
  // time of day. For example, -7200 shifts to 0 and gives 1970-01-01 00:00.
  const sys_days day = floor<days>(tp);
  const year_month_day ymd{day};
  const hh_mm_ss hms{tp - day};
  return LocalTime{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                   static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
                   static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count())};
}

// UTC seconds of a wall-clock moment in that zone.
std::int64_t At(int y, unsigned mo, unsigned d, int h = 12, int mi = 0, int s = 0) {
  using namespace std::chrono;
  // Days since the epoch from the civil calendar, so month lengths and leap years are handled
  // before converting to seconds.
  const sys_days date{year{y} / month{mo} / day{d}};
  // Subtracting the offset makes the result the UTC instant whose local reading is the given wall
  // time. For example, At(1970, 1, 1, 0, 0) gives 0 - 7200 = -7200.
  return date.time_since_epoch().count() * 86400 + h * 3600 + mi * 60 + s - kZoneOffset;
}

// The time goes in as decimal text because the record keeps it as a string that the model parses;
// the other tests show that text which is no number still gets a day.
CRecordItem Rec(const std::wstring& name, std::int64_t time, bool isNew = true) {
  CRecordItem r;
  r.name = name;
  r.time = std::to_wstring(time);
  r.isNew = isNew;
  return r;
}

// "Total 3 records (2 new) | Today: c a | 2019-03-10: b", days and recordings in tree order.
std::wstring Render(const CHistoryTreeModel& m, std::int64_t now) {
  // An empty badge still leaves the parentheses, so an empty history renders "()".
  std::wstring out = m.TopText() + L" (" + m.BadgeText() + L")";
  for (const Id day : m.Days()) {
    out += L" | " + m.DayText(day, now) + L":";
    // A recording is identified by name only, so recordings with the same name look alike in the
    // rendered text.
    for (const Id r : m.RecordingsOf(day)) out += L" " + m.Record(r)->name;
  }
  return out;
}

// Each case is run twice, once with single inserts and once as a start-up fill, and both must give
// the same text. The creation time adds its day first, which is why "Today" leads even when it is
// empty or when its recording came later. Other days follow the order in which their first
// recording arrived. The expected labels give "Yesterday" only within the same month: 28 February
// against 1 March, and 31 December against 1 January, show a date.
TEST(HistoryTree, DaysAndOrderAsTheWindowShowsThem) {
  struct Step {
    const wchar_t* name;
    std::int64_t time;
    bool isNew;
  };
  struct Case {
    const char* what;
    // The time the model is built with; its local day becomes the first day node before any record
    // is inserted.
    std::int64_t created;
    std::vector<Step> records;  // in the order they are inserted
    std::int64_t now;
    // Rendered with Render at `now`, so the labels are relative to that moment and not to
    // `created`.
    const wchar_t* expected;
  } const cases[] = {
      {"empty history", At(2019, 3, 15), {}, At(2019, 3, 15), L"Total 0 records () | Today:"},
      {"three days in file order, newest first inside a day",
       At(2019, 3, 15),
       {{L"a", At(2019, 3, 10, 9), true},
        {L"b", At(2019, 3, 12, 9), false},
        {L"c", At(2019, 3, 10, 18), true},
        {L"d", At(2019, 3, 15, 8), false},
        {L"e", At(2019, 3, 10, 12), false},
        {L"f", At(2019, 3, 11, 0, 30), true}},
       At(2019, 3, 15, 13),
       L"Total 6 records (3 new) | Today: d | 2019-03-10: c e a | 2019-03-12: b | 2019-03-11: f"},
      {"local day, not UTC day: 00:30 local is the evening before in UTC",
       At(2019, 3, 15),
       {{L"late", At(2019, 3, 14, 23, 59, 59), true}, {L"early", At(2019, 3, 15, 0, 30), true}},
       At(2019, 3, 15),
       L"Total 2 records (2 new) | Today: early | Yesterday: late"},
      {"equal times keep their order",
       At(2019, 3, 15),
       {{L"x", At(2019, 3, 15, 9), true}, {L"y", At(2019, 3, 15, 10), true}, {L"z", At(2019, 3, 15, 9), true}},
       At(2019, 3, 15),
       L"Total 3 records (3 new) | Today: y x z"},
      {"added just after midnight, window open since the day before",
       At(2019, 3, 14, 23, 50),
       {{L"old", At(2019, 3, 14, 23, 0), false}, {L"new", At(2019, 3, 15, 0, 5), true}},
       At(2019, 3, 15, 0, 6),
       L"Total 2 records (1 new) | Yesterday: old | Today: new"},
      {"the same just after midnight on the first of a month",
       At(2019, 2, 28, 23, 50),
       {{L"old", At(2019, 2, 28, 23, 0), false}, {L"new", At(2019, 3, 1, 0, 5), true}},
       At(2019, 3, 1, 0, 6),
       L"Total 2 records (1 new) | 2019-02-28: old | Today: new"},
      {"and on the first of a year",
       At(2018, 12, 31, 23, 50),
       {{L"new", At(2019, 1, 1, 0, 5), true}},
       At(2019, 1, 1, 0, 6),
       L"Total 1 records (1 new) | 2018-12-31: | Today: new"},
      {"a record dated tomorrow is not yesterday",
       At(2019, 3, 15),
       {{L"future", At(2019, 3, 16), true}, {L"before", At(2019, 3, 13), true}},
       At(2019, 3, 15),
       L"Total 2 records (2 new) | Today: | 2019-03-16: future | 2019-03-13: before"},
  };
  // A fresh model is built for every case and path, so no state carries over between runs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // false runs the plain inserts; true wraps the same inserts in BeginFill/EndFill.
    for (const bool fill : {false, true}) {
      CHistoryTreeModel m(c.created, ZoneTime);
      if (fill) m.BeginFill();
      for (const Step& s : c.records) m.InsertRecord(Rec(s.name, s.time, s.isNew));
      if (fill) m.EndFill();
      EXPECT_EQ(Render(m, c.now), c.expected) << (fill ? "start-up fill" : "one by one");
    }
  }
}

// The start-up fill sorts each day once; what it shows must equal inserting one by one.
TEST(HistoryTree, FillGivesTheOrderOfSingleInserts) {
  // A fixed seed keeps the 3000 records the same on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  std::vector<CRecordItem> records;
  for (int i = 0; i < 3000; ++i) {
    // Few days and coarse times, so many recordings share a day and many share a time.
    const std::int64_t t = At(2019, 3, 10 + static_cast<unsigned>(rng() % 4), static_cast<int>(rng() % 24));
    // Names p0..p2999 are unique, so a mismatch in order shows as a real reordering. About half of
    // the records are new.
    records.push_back(Rec(L"p" + std::to_wstring(i), t, rng() % 2 == 0));
  }
  // Both models share a creation day, so both start with the same first day node.
  CHistoryTreeModel single(At(2019, 3, 12), ZoneTime);
  CHistoryTreeModel filled(At(2019, 3, 12), ZoneTime);
  filled.BeginFill();
  for (const CRecordItem& r : records) {
    single.InsertRecord(r);
    filled.InsertRecord(r);
  }
  filled.EndFill();
  // An ASSERT stops the test here, because the loop below indexes the days of `filled` by those of
  // `single`.
  ASSERT_EQ(filled.Days(), single.Days());
  for (const Id day : single.Days()) {
    const std::vector<Id> order = single.RecordingsOf(day);
    EXPECT_EQ(filled.RecordingsOf(day), order);
    // Checks that inside each day the parsed times never increase from row to row, i.e. newest
    // first.
    for (size_t i = 1; i < order.size(); ++i)
      ASSERT_GE(std::stoll(single.Record(order[i - 1])->time), std::stoll(single.Record(order[i])->time));
  }
  // Every one of the 3000 records is counted, whatever its day.
  EXPECT_EQ(filled.GetTotals().total, 3000);
  EXPECT_EQ(filled.GetTotals().fresh, single.GetTotals().fresh);
}

// What the window does after start-up: a finished recording, a play to the end, a delete.
TEST(HistoryTree, ChangesAfterStartUp) {
  // 08:00 on the 15th seeds today as the first day node; bob's recording on the 14th then adds the
  // second.
  const std::int64_t created = At(2019, 3, 15, 8);
  CHistoryTreeModel m(created, ZoneTime);
  m.BeginFill();
  // InsertRecord reports the new recording's id, its day, whether that day was just created, and
  // the recording it was placed after.
  const Id a = m.InsertRecord(Rec(L"alice", At(2019, 3, 15, 7), true)).recording;
  const Id b = m.InsertRecord(Rec(L"bob", At(2019, 3, 14, 7), true)).recording;
  // Same name and time as `a`, but not new; it is inserted after `a`, so it sorts below it.
  const Id twin = m.InsertRecord(Rec(L"alice", At(2019, 3, 15, 7), false)).recording;
  m.EndFill();
  const Id today = m.Days()[0];
  const Id yesterday = m.Days()[1];

  // A finished recording goes on top of today; an older one below what is newer.
  const auto top = m.InsertRecord(Rec(L"carol", At(2019, 3, 15, 9), true));
  EXPECT_EQ(top.day, today);
  EXPECT_FALSE(top.newDay);
  EXPECT_EQ(top.after, 0u);
  const auto middle = m.InsertRecord(Rec(L"dave", At(2019, 3, 15, 8), false));
  // 08:00 falls between carol (09:00) and alice (07:00), so it goes directly after carol.
  EXPECT_EQ(middle.after, top.recording);
  EXPECT_EQ(m.RecordingsOf(today), (std::vector<Id>{top.recording, middle.recording, a, twin}));
  EXPECT_EQ(m.DayOf(middle.recording), today);
  // Three of the five are new: alice, bob and carol. Dave and the twin were inserted as seen.
  EXPECT_EQ(Render(m, created), L"Total 5 records (3 new) | Today: carol dave alice alice | Yesterday: bob");

  // Played to its end: no longer new, once.
  EXPECT_TRUE(m.MarkSeen(top.recording));
  // A second MarkSeen on a recording already seen still returns true; the badge below shows that
  // the count dropped only once, from 3 to 2.
  EXPECT_TRUE(m.MarkSeen(top.recording));
  EXPECT_FALSE(m.Record(top.recording)->isNew);
  EXPECT_EQ(m.BadgeText(), L"2 new");

  // Equal name and time: the first inserted is found, as the store acts on the first.
  EXPECT_EQ(m.Find(L"alice", std::to_wstring(At(2019, 3, 15, 7))), a);
  // The text "0" followed by the same number does not match, so times are compared as strings, not
  // as parsed numbers.
  EXPECT_EQ(m.Find(L"alice", L"0" + std::to_wstring(At(2019, 3, 15, 7))), 0u);
  EXPECT_TRUE(m.RemoveRecording(a));
  // A second removal of the same id returns false.
  EXPECT_FALSE(m.RemoveRecording(a));
  EXPECT_EQ(m.Find(L"alice", std::to_wstring(At(2019, 3, 15, 7))), twin);
  // A removed id yields no record and no kind.
  EXPECT_EQ(m.Record(a), nullptr);
  EXPECT_EQ(m.KindOf(a), std::nullopt);

  // A day that loses its last recording stays.
  EXPECT_TRUE(m.RemoveRecording(b));
  EXPECT_EQ(m.Days(), (std::vector<Id>{today, yesterday}));
  // Both remaining new recordings (alice's first entry and bob) are gone, so the badge is empty
  // and renders "()".
  EXPECT_EQ(Render(m, created), L"Total 3 records () | Today: carol dave alice | Yesterday:");
  EXPECT_EQ(m.BadgeText(), L"");

  // Found also when added after the first search.
  const Id later = m.InsertRecord(Rec(L"erin", At(2019, 3, 15, 10))).recording;
  EXPECT_EQ(m.Find(L"erin", std::to_wstring(At(2019, 3, 15, 10))), later);
  EXPECT_EQ(m.Find(L"bob", std::to_wstring(At(2019, 3, 14, 7))), 0u);

  EXPECT_EQ(m.KindOf(m.Top()), CHistoryTreeModel::Kind::Top);
  EXPECT_EQ(m.KindOf(today), CHistoryTreeModel::Kind::Day);
  EXPECT_EQ(m.KindOf(twin), CHistoryTreeModel::Kind::Recording);
  // A recording id has no children, so asking for its recordings gives an empty list.
  EXPECT_TRUE(m.RecordingsOf(twin).empty());
}

TEST(HistoryTree, RowTexts) {
  CContactDirectory contacts;
  contacts.Add(L"alice");
  contacts.Add(L"bob");
  contacts.SetFullName(L"alice", L"Alice Smith");
  // The formatter captures `contacts` by reference, so the directory must outlive `m`, as it does
  // here.
  const CHistoryTreeModel m(At(2019, 3, 15), ZoneTime, [&](const std::wstring& n) { return contacts.FormatNames(n); });
  // Without a formatter the raw name is shown as stored. An empty name shows "Null" in both
  // models, as the table below expects.
  const CHistoryTreeModel bare(At(2019, 3, 15), ZoneTime);

  struct Partner {
    const wchar_t* name;
    const wchar_t* shown;
    const wchar_t* shownWithoutDirectory;
  } const partners[] = {
      {L"alice,bob", L"Alice Smith | bob", L"alice,bob"},
      {L"bob", L"bob", L"bob"},
      {L"", L"Null", L"Null"},
      {L",", L",", L","},
  };
  for (const Partner& p : partners) {
    // The time 0 plays no part in the partner text.
    EXPECT_EQ(m.PartnerText(Rec(p.name, 0)), p.shown) << p.name;
    EXPECT_EQ(bare.PartnerText(Rec(p.name, 0)), p.shownWithoutDirectory) << p.name;
  }

  // A 12-hour clock with the AM/PM mark in front: midnight reads AM 12:00:00 and noon reads PM
  // 12:00:00.
  struct Clock {
    std::int64_t time;
    const wchar_t* shown;
  } const clocks[] = {
      {At(2019, 3, 15, 0, 0, 0), L"AM 12:00:00"},  {At(2019, 3, 15, 11, 59, 59), L"AM 11:59:59"},
      {At(2019, 3, 15, 12, 0, 0), L"PM 12:00:00"}, {At(2019, 3, 15, 13, 2, 5), L"PM 01:02:05"},
      {At(2019, 3, 15, 23, 59, 59), L"PM 11:59:59"},
  };
  for (const Clock& c : clocks) EXPECT_EQ(m.StartTimeText(Rec(L"a", c.time)), c.shown) << c.shown;

  // Durations take the seconds within one day, padded with three leading blanks. For example,
  // 90000 is 25 h and shows 01:00:00, and a negative value shows zero. INT32_MAX is 2147483647 =
  // 24855·86400 + 11647, and 11647 s is 03:14:07.
  struct Span {
    std::int32_t seconds;
    const wchar_t* shown;
  } const spans[] = {
      {3725, L"   01:02:05"}, {90000, L"   01:00:00"}, {0, L"   00:00:00"},       {86399, L"   23:59:59"},
      {86400, L"   00:00:00"}, {-5, L"   00:00:00"},  {INT32_MAX, L"   03:14:07"},
  };
  for (const Span& s : spans) EXPECT_EQ(CHistoryTreeModel::DurationText(s.seconds), s.shown) << s.seconds;
}

TEST(HistoryTree, DayLabels) {
  struct Case {
    std::int64_t day;
    std::int64_t now;
    const wchar_t* shown;
  } const cases[] = {
      {At(2019, 3, 15, 0, 0), At(2019, 3, 15, 23, 59), L"Today"},
      {At(2019, 3, 14, 23, 59), At(2019, 3, 15, 0, 0), L"Yesterday"},
      {At(2019, 3, 1), At(2019, 3, 2), L"Yesterday"},
      {At(2019, 2, 28), At(2019, 3, 1), L"2019-02-28"},
      {At(2019, 3, 13), At(2019, 3, 15), L"2019-03-13"},
      {At(2019, 2, 15), At(2019, 3, 15), L"2019-02-15"},
      {At(2018, 3, 14), At(2019, 3, 15), L"2018-03-14"},
      {At(2019, 3, 16), At(2019, 3, 15), L"2019-03-16"},
      {At(1970, 1, 1, 0, 0), At(2019, 3, 15), L"1970-01-01"},
  };
  for (const Case& c : cases) {
    // The model's only day is the one seeded by its creation time, so Days()[0] is the day under
    // test.
    const CHistoryTreeModel m(c.day, ZoneTime);
    // The 1970 case passes -7200 UTC, which ZoneTime still floors to 1970-01-01 local.
    EXPECT_EQ(m.DayText(m.Days()[0], c.now), c.shown) << c.shown;
  }
}

// Times the clock can't convert, or texts that are no number, lose no record.
TEST(HistoryTree, UnreadableTimesStillCount) {
  // Refuses every time before the epoch, standing for a clock that cannot convert a value.
  const auto refusesNegative = [](std::int64_t t) { return t < 0 ? std::nullopt : ZoneTime(t); };
  CHistoryTreeModel m(At(2019, 3, 15), refusesNegative);
  // A refused time still adds the record, to a day whose label is empty.
  m.InsertRecord(Rec(L"a", -5));
  CRecordItem noNumber = Rec(L"b", 0);
  // "soon" is not a number; the expected render files this record under 1970-01-01, the day
  // ZoneTime gives for 0.
  noNumber.time = L"soon";
  m.InsertRecord(noNumber);
  m.InsertRecord(Rec(L"c", -7));
  // Today comes first from the creation time. The unlabelled day holds a (-5) before c (-7),
  // newest first. All three records count as total and new.
  EXPECT_EQ(Render(m, At(2019, 3, 15)), L"Total 3 records (3 new) | Today: | : a c | 1970-01-01: b");
  // A refused conversion leaves the start time text empty rather than showing a made-up clock.
  EXPECT_EQ(m.StartTimeText(Rec(L"a", -5)), L"");
  // Find compares the stored text, so a record whose time is no number can still be found.
  EXPECT_NE(m.Find(L"b", L"soon"), 0u);
}

TEST(HistoryTree, SystemClockConverts) {
  // Uses the machine's own time zone, so the test checks only what every zone shares.
  const auto t = SystemLocalTime(1552645800);  // 2019-03-15 10:30:00 UTC
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->year, 2019);
  EXPECT_EQ(t->month, 3);
  // Any zone moves the date by at most about a day around 10:30 UTC, hence the range 14 to 16.
  EXPECT_GE(t->day, 14);
  EXPECT_LE(t->day, 16);
  EXPECT_EQ(t->second, 0);
  // The instant is on a whole half hour in UTC, so the minute is divisible by 15 as long as the
  // local offset is whole quarter hours.
  EXPECT_EQ(t->minute % 15, 0);
}

}  // namespace
}  // namespace tovik

#include "base/Text.h"

namespace tovik {
namespace {

// "2 of 5 records | Today: c | 2019-03-10: a", the rows as the list shows them.
std::wstring RenderRows(const CHistoryTreeModel& m, std::int64_t now) {
  std::wstring out;
  // Rows() lists only what the list shows, so under a search hidden recordings (and, as the cases
  // show, days with no matches) are missing.
  for (const Id row : m.Rows()) {
    // Rows are expected to be live ids, so KindOf is dereferenced without a check.
    switch (*m.KindOf(row)) {
      case CHistoryTreeModel::Kind::Top: out += m.TopText(); break;
      case CHistoryTreeModel::Kind::Day: out += L" | " + m.DayText(row, now) + L":"; break;
      case CHistoryTreeModel::Kind::Recording: out += L" " + m.Record(row)->name; break;
    }
  }
  return out;
}

TEST(HistorySearch, FiltersByPartnerOrNoteInAnyCase) {
  CContactDirectory contacts;
  contacts.Add(L"ivan77");
  contacts.SetFullName(L"ivan77", L"\u0418\u0432\u0430\u043D \u041F\u0435\u0442\u0440\u043E\u0432");
  // The formatter supplies the full name, which the search matches as well as the raw partner
  // name.
  CHistoryTreeModel m(At(2019, 3, 15), ZoneTime, [&](const std::wstring& n) { return contacts.FormatNames(n); });
  // Inserts a record with the given note and returns the recording id.
  const auto add = [&](const wchar_t* name, std::int64_t time, const wchar_t* note) {
    CRecordItem r = Rec(name, time);
    r.note = note;
    return m.InsertRecord(r).recording;
  };
  add(L"alice", At(2019, 3, 10, 9), L"");
  add(L"ivan77", At(2019, 3, 10, 12), L"");
  add(L"bob", At(2019, 3, 12, 9), L"Budget\r\nfor \u0418\u0432\u0430\u043D's team");
  add(L"carol,ALICE", At(2019, 3, 15, 8), L"");
  add(L"dave", At(2019, 3, 15, 9), L"");
  const std::int64_t now = At(2019, 3, 15, 13);
  // The unfiltered top line has no "of", and the days come in creation order: 15th, then 10th,
  // then 12th.
  ASSERT_EQ(RenderRows(m, now), L"Total 5 records | Today: dave carol,ALICE | 2019-03-10: ivan77 alice | 2019-03-12: bob");

  // Queries are trimmed and matched in any case against the raw name, the formatted name and the
  // note. An empty or blank-only query shows everything again.
  struct Case {
    const wchar_t* query;
    const wchar_t* rows;
  } const cases[] = {
      {L"alice", L"2 of 5 records | Today: carol,ALICE | 2019-03-10: alice"},
      {L"  Alice ", L"2 of 5 records | Today: carol,ALICE | 2019-03-10: alice"},
      // The full name from the contact directory, and a note, both in Cyrillic capitals.
      {L"\u0438\u0432\u0430\u043D", L"2 of 5 records | 2019-03-10: ivan77 | 2019-03-12: bob"},
      {L"\u0418\u0412\u0410\u041D \u043F", L"1 of 5 records | 2019-03-10: ivan77"},
      {L"budget for", L"0 of 5 records"},  // a note's line break is no blank
      {L"BUDGET", L"1 of 5 records | 2019-03-12: bob"},
      {L"zzz", L"0 of 5 records"},
      {L"", L"Total 5 records | Today: dave carol,ALICE | 2019-03-10: ivan77 alice | 2019-03-12: bob"},
      {L" \t", L"Total 5 records | Today: dave carol,ALICE | 2019-03-10: ivan77 alice | 2019-03-12: bob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.query));
    // Each SetFilter replaces the previous query; filters are not stacked.
    m.SetFilter(c.query);
    EXPECT_EQ(RenderRows(m, now), c.rows);
  }
}

// Typing a query a character at a time and taking characters back must give the rows a
// fresh search for the same text gives, whatever changed in between.
TEST(HistorySearch, TypingDeletingAndChangesAgreeWithAFreshSearch) {
  // A fixed seed makes the interleaving of queries and changes repeat on every run.
  std::mt19937 rng(7);
  const wchar_t* names[] = {L"anna", L"annabel", L"ANDREW", L"\u0410\u043D\u043D\u0430", L"bob"};
  const wchar_t* notes[] = {L"", L"anniversary", L"\u0430\u043D\u043D\u0430", L"new\r\nannex"};
  CHistoryTreeModel typed(At(2019, 3, 15), ZoneTime);
  CHistoryTreeModel fresh(At(2019, 3, 15), ZoneTime);
  std::vector<Id> ids;
  const auto insert = [&](int i) {
    // Names and notes are drawn so that many of them share prefixes with the queries, including
    // the Cyrillic ones.
    CRecordItem r = Rec(names[rng() % 5], At(2019, 3, 1 + rng() % 14, rng() % 24));
    r.note = notes[rng() % 4];
    ids.push_back(typed.InsertRecord(r).recording);
    fresh.InsertRecord(r);
  };
  for (int i = 0; i < 40; ++i) insert(i);
  // The steps grow a query, shrink it, switch scripts, clear it, then grow a new one ending in a
  // blank.
  const std::wstring steps[] = {L"a", L"an", L"ann", L"anna", L"annab", L"anna", L"ann", L"\u0430\u043D",
                                L"\u0430", L"", L"n", L"ne", L"new", L"new ", L"x"};
  for (const std::wstring& q : steps) {
    SCOPED_TRACE(WideToUtf8(q));
    typed.SetFilter(q);
    // While searching, records come and go and notes change.
    insert(0);
    // ids keeps removed entries, so this may pick an id already removed, which the model must
    // tolerate.
    typed.RemoveRecording(ids[rng() % ids.size()]);
    const Id edited = ids[rng() % ids.size()];
    typed.SetNote(edited, rng() % 2 ? L"ANNA's number" : L"");
    // The fresh model gets the same changes before its one search.
    CHistoryTreeModel again(At(2019, 3, 15), ZoneTime);
    for (const Id day : typed.Days())
      for (const Id r : typed.RecordingsOf(day)) again.InsertRecord(*typed.Record(r));
    again.SetFilter(q);
    // Days left empty by the removals stay in `typed` and show while nothing is searched.
    if (typed.Filtered()) {
      EXPECT_EQ(RenderRows(typed, At(2019, 3, 15)), RenderRows(again, At(2019, 3, 15)));
    }
    // The shown count must agree at every step, including the unfiltered one.
    EXPECT_EQ(typed.ShownCount(), again.ShownCount());
  }
}

// The badge is about recordings not yet heard: a search changes what the list shows, never
// that count, whether the unseen recordings match it or not.
TEST(HistorySearch, BadgeCountsEveryUnseenRecordingWhateverTheSearchShows) {
  CHistoryTreeModel m(At(2019, 3, 15), ZoneTime);
  // alice and bob are new, carol is seen, so the badge starts at 2 new.
  m.InsertRecord(Rec(L"alice", At(2019, 3, 15, 9)));
  const Id bob = m.InsertRecord(Rec(L"bob", At(2019, 3, 15, 10))).recording;
  m.InsertRecord(Rec(L"carol", At(2019, 3, 14, 10), false));
  Id dave = 0;
  struct Step {
    const char* what;
    // Each step mutates `m` or `dave` through captures, so the steps depend on running in this
    // order.
    std::function<void()> act;
    const wchar_t* badge;
    int shown;
  } const steps[] = {
      {"a search showing one of the two new", [&] { m.SetFilter(L"ali"); }, L"2 new", 1},
      {"a new record the search hides", [&] { dave = m.InsertRecord(Rec(L"dave", At(2019, 3, 15, 11))).recording; },
       L"3 new", 1},
      {"a hidden one played to its end", [&] { m.MarkSeen(bob); }, L"2 new", 1},
      {"a hidden new one deleted", [&] { m.RemoveRecording(dave); }, L"1 new", 1},
      {"a search showing nothing", [&] { m.SetFilter(L"zzz"); }, L"1 new", 0},
      {"the search cleared", [&] { m.SetFilter(L""); }, L"1 new", 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(m.BadgeText(), s.badge);
    EXPECT_EQ(m.ShownCount(), s.shown);
  }
}

TEST(HistorySearch, RowNamesForAScreenReader) {
  CHistoryTreeModel m(At(2019, 3, 15), ZoneTime);
  CRecordItem in = Rec(L"alice", At(2019, 3, 15, 13, 2, 5));
  // Type 1 reads "incoming", type 2 "outgoing". A record with no type set gets no direction part,
  // as case c shows.
  in.type = 1;
  in.duration = 3725;
  // The note in the row name is trimmed, and its line break and surrounding blanks collapse to
  // single spaces.
  in.note = L"  quote for\r\n the roof ";
  const Id a = m.InsertRecord(in).recording;
  // An empty partner name is spoken as "Null", as in the visible row.
  CRecordItem out = Rec(L"", At(2019, 3, 14, 9), false);
  out.type = 2;
  out.duration = 9;
  const Id b = m.InsertRecord(out).recording;
  CRecordItem open = Rec(L"carol", At(2019, 3, 1, 9), false);
  const Id c = m.InsertRecord(open).recording;
  // The now at 18:00 on the 15th makes a's day "Today" and b's day "Yesterday".
  const std::int64_t now = At(2019, 3, 15, 18);

  struct Case {
    Id item;
    const wchar_t* name;
  } const cases[] = {
      {m.Top(), L"Total 3 records, 0 bytes, 1 new"},  // no file on disk: nothing counted
      {m.DayOf(a), L"Today"},
      {a, L"Today, alice, incoming, PM 01:02:05, 01:02:05, new, note: quote for the roof"},
      {b, L"Yesterday, Null, outgoing, AM 09:00:00, 00:00:09, seen"},
      {c, L"2019-03-01, carol, AM 09:00:00, 00:00:00, seen"},
      {0, L""},
  };
  // Parts join with ", ": day label, partner, direction, start time, duration without its padding,
  // new or seen, and note. Id 0 gives an empty name.
  for (const Case& k : cases) EXPECT_EQ(m.RowName(k.item, now), k.name) << k.item;
  m.SetFilter(L"ALI");
  // While searching, the top row drops the size but keeps the new count.
  EXPECT_EQ(m.RowName(m.Top(), now), L"1 of 3 records, 1 new");
}

TEST(HistoryTree, CountLineShowsTheRecordingsSizeBesideTheCount) {
  // Sizes by file, as the disk would answer; a missing file counts nothing.
  const std::map<std::wstring, std::uint64_t> sizes = {{L"C:\\rec\\a.mp3", 700 * 1024}, {L"C:\\rec\\b.mp3", 500 * 1024}};
  auto size = [&sizes](const std::wstring& f) {
    const auto it = sizes.find(f);
    return it == sizes.end() ? std::uint64_t{0} : it->second;
  };
  const std::int64_t created = At(2019, 3, 15, 8);
  // An empty partner formatter is passed so that the fourth argument, the size function, can be
  // given.
  CHistoryTreeModel m(created, ZoneTime, {}, size);
  EXPECT_EQ(m.CountLine(), L"Total 0 records, 0 bytes");
  auto withFile = [](CRecordItem r, const wchar_t* file) {
    r.file = file;
    return r;
  };
  const Id a = m.InsertRecord(withFile(Rec(L"alice", At(2019, 3, 15, 7)), L"C:\\rec\\a.mp3")).recording;
  m.InsertRecord(withFile(Rec(L"bob", At(2019, 3, 14, 7), false), L"C:\\rec\\b.mp3"));
  m.InsertRecord(withFile(Rec(L"gone", At(2019, 3, 14, 8), false), L"C:\\rec\\gone.mp3"));
  // 1200 KiB is about 1.17 MiB, shown with one decimal as 1.2 MB.
  EXPECT_EQ(m.CountLine(), L"Total 3 records, 1.2 MB");
  EXPECT_EQ(m.RowName(m.Top(), created), L"Total 3 records, 1.2 MB, 1 new");
  EXPECT_TRUE(m.RemoveRecording(a));
  EXPECT_EQ(m.CountLine(), L"Total 2 records, 500 KB");
  // While searching the line counts what is shown, as before.
  m.SetFilter(L"bob");
  // Under a search the count line shows "n of m" and no size.
  EXPECT_EQ(m.CountLine(), L"1 of 2 records");

  struct Case { std::uint64_t bytes; const wchar_t* text; };
  // Units step by 1024. Below 10 of a unit one decimal is shown, from 10 up a whole number. 10188
  // B is 9.949 KiB, giving 9.9; 10189 B rounds to 9.95 and shows "10 KB". 1023 KiB already reads
  // "1.0 MB", while 640 GiB stays "640 GB". TB is the largest unit, so 5000 TB is not scaled
  // further.
  const Case cases[] = {{0, L"0 bytes"},           {1023, L"1023 bytes"},     {1024, L"1.0 KB"},
                        {9 * 1024 + 512, L"9.5 KB"}, {10188, L"9.9 KB"},      {10240, L"10 KB"},
                        {10189, L"10 KB"},           {1023 * 1024, L"1.0 MB"},  {1048576, L"1.0 MB"},    {12ull << 20, L"12 MB"},
                        {640ull << 30, L"640 GB"},   {3ull << 40, L"3.0 TB"}, {5000ull << 40, L"5000 TB"}};
  for (const Case& c : cases) EXPECT_EQ(CHistoryTreeModel::SizeText(c.bytes), c.text) << c.bytes;
}

TEST(HistoryTree, FileSizeOnDiskReadsTheFileAndZeroWithoutOne) {
  // A random suffix keeps parallel or repeated runs from sharing the directory.
  const auto dir = std::filesystem::temp_directory_path() / ("tovik-size-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "a.mp3", std::ios::binary) << std::string(3000, 'x'); }
  // Reads the size the inner scope wrote; closing the stream there flushed all 3000 bytes.
  EXPECT_EQ(CHistoryTreeModel::FileSizeOnDisk((dir / "a.mp3").wstring()), 3000u);
  // A file that does not exist counts as 0 bytes rather than failing.
  EXPECT_EQ(CHistoryTreeModel::FileSizeOnDisk((dir / "none.mp3").wstring()), 0u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tovik
