// Row changes of the history window through the store and the tree model: the record the
// user picked is the one that leaves the file or is marked seen, also when another record
// has the same partner and start time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "history/HistoryEdits.h"
#include "history_fixture.h"

namespace tovik::history_test {
namespace {

using Id = CHistoryTreeModel::ItemId;

class HistoryEditsTest : public HistoryFixture {
 protected:
  // The start-up fill: every stored record in file order.
  void Fill(CRecordStore& store, CHistoryTreeModel& model) {
    model.BeginFill();
    for (int i = 0; i < store.GetCount(); ++i) {
      CRecordItem r;
      ASSERT_TRUE(store.GetRecord(i, r));
      model.InsertRecord(r);
    }
    model.EndFill();
  }

  Id RowOfFile(const CHistoryTreeModel& model, const std::wstring& file) {
    for (Id day : model.Days())
      for (Id rec : model.RecordingsOf(day))
        if (model.Record(rec)->file == file) return rec;
    return 0;
  }

  // file and "new" of each record in the file, in file order.
  std::vector<std::pair<std::wstring, bool>> Stored() {
    auto reread = OpenStore();
    std::vector<std::pair<std::wstring, bool>> out;
    for (int i = 0; i < reread->GetCount(); ++i) {
      CRecordItem r;
      EXPECT_TRUE(reread->GetRecord(i, r));
      out.emplace_back(r.file, r.isNew);
    }
    return out;
  }
};

const std::string kTwins = HistoryXml(
    "<rec1><name>bob</name><time>5</time><file>C:\\rec\\first.mp3</file><new>true</new></rec1>"
    "<rec2><name>bob</name><time>5</time><file>C:\\rec\\second.mp3</file><new>true</new></rec2>"
    "<rec3><name>ann</name><time>5</time><file>C:\\rec\\third.mp3</file><new>true</new></rec3>");

TEST_F(HistoryEditsTest, DeleteRemovesThePickedRowsRecord) {
  struct Case {
    const wchar_t* picked;
    std::vector<std::pair<std::wstring, bool>> left;
  } cases[] = {
      {L"C:\\rec\\first.mp3", {{L"C:\\rec\\second.mp3", true}, {L"C:\\rec\\third.mp3", true}}},
      {L"C:\\rec\\second.mp3", {{L"C:\\rec\\first.mp3", true}, {L"C:\\rec\\third.mp3", true}}},
      {L"C:\\rec\\third.mp3", {{L"C:\\rec\\first.mp3", true}, {L"C:\\rec\\second.mp3", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "picked " << WideToUtf8(c.picked));
    auto store = OpenWith(kTwins);
    CHistoryTreeModel model(5);
    Fill(*store, model);
    const Id row = RowOfFile(model, c.picked);
    ASSERT_NE(row, 0u);
    const DeletedRecording gone = DeleteRecording(*store, model, row);
    EXPECT_EQ(gone.result, StoreResult::Saved);
    EXPECT_EQ(gone.record.file, c.picked);  // the file the caller recycles
    EXPECT_EQ(model.Record(row), nullptr);
    EXPECT_EQ(model.GetTotals().total, 2);
    EXPECT_EQ(Stored(), c.left);
  }
}

TEST_F(HistoryEditsTest, PlayedToTheEndMarksThePickedRowsRecordSeen) {
  struct Case {
    const wchar_t* picked;
    std::vector<std::pair<std::wstring, bool>> after;
  } cases[] = {
      {L"C:\\rec\\first.mp3", {{L"C:\\rec\\first.mp3", false}, {L"C:\\rec\\second.mp3", true}, {L"C:\\rec\\third.mp3", true}}},
      {L"C:\\rec\\second.mp3", {{L"C:\\rec\\first.mp3", true}, {L"C:\\rec\\second.mp3", false}, {L"C:\\rec\\third.mp3", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "picked " << WideToUtf8(c.picked));
    auto store = OpenWith(kTwins);
    CHistoryTreeModel model(5);
    Fill(*store, model);
    const Id row = RowOfFile(model, c.picked);
    ASSERT_TRUE(MarkPlayedToEnd(*store, model, row));
    EXPECT_FALSE(model.Record(row)->isNew);
    EXPECT_EQ(model.GetTotals().fresh, 2);
    EXPECT_EQ(Stored(), c.after);
  }
}

TEST_F(HistoryEditsTest, RowWithoutStoredRecordStaysAndNothingIsWritten) {
  auto store = OpenWith(kTwins);
  CHistoryTreeModel model(5);
  Fill(*store, model);
  // A row whose record another window already deleted.
  const Id row = model.InsertRecord(Item(L"bob", L"5", L"C:\\rec\\gone.mp3")).recording;
  const std::string before = ReadBytes(File());
  EXPECT_EQ(DeleteRecording(*store, model, row).result, StoreResult::Unchanged);
  EXPECT_NE(model.Record(row), nullptr);
  EXPECT_EQ(DeleteRecording(*store, model, 0).result, StoreResult::Unchanged);
  EXPECT_FALSE(MarkPlayedToEnd(*store, model, 0));
  EXPECT_EQ(ReadBytes(File()), before);
}

// The rows follow the store's events, each applied once and only to the row of that file:
// the window's own change and the start-up fill show some of them already, and two
// records may share partner and start time.
TEST_F(HistoryEditsTest, RowsFollowTheStoresEventsOnceAndOnlyForTheirFile) {
  CHistoryTreeModel model(kAddedAt);
  const CRecordItem a = Item(L"bob", L"5", L"C:\\rec\\a.mp3");
  const CRecordItem twin = Item(L"bob", L"5", L"C:\\rec\\twin.mp3");
  CRecordItem noted = a;
  noted.note = L"call back";
  CRecordItem seen = noted;
  seen.isNew = false;
  CRecordItem newAgain = seen;
  newAgain.isNew = true;
  struct Step {
    const char* what;
    std::function<Id()> follow;
    bool changed;
    int rows, fresh;
    const wchar_t* noteOfA;
  } const steps[] = {
      // First: a lookup by partner and start alone would find it for every step below.
      {"its twin of another file", [&] { return FollowAdded(model, twin); }, true, 1, 1, nullptr},
      {"added", [&] { return FollowAdded(model, a); }, true, 2, 2, L""},
      {"added again (the fill held it)", [&] { return FollowAdded(model, a); }, false, 2, 2, L""},
      {"a note", [&] { return FollowChanged(model, noted); }, true, 2, 2, L"call back"},
      {"the same note (the window wrote it)", [&] { return FollowChanged(model, noted); }, false, 2, 2, L"call back"},
      {"played", [&] { return FollowChanged(model, seen); }, true, 2, 1, L"call back"},
      {"a new mark never comes back", [&] { return FollowChanged(model, newAgain); }, false, 2, 1, L"call back"},
      {"removed", [&] { return FollowRemoved(model, a); }, true, 1, 1, nullptr},
      {"removed again (the window removed it)", [&] { return FollowRemoved(model, a); }, false, 1, 1, nullptr},
      {"a change of a record not shown", [&] { return FollowChanged(model, noted); }, false, 1, 1, nullptr},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(step.follow() != 0, step.changed);
    EXPECT_EQ(model.GetTotals().total, step.rows);
    EXPECT_EQ(model.GetTotals().fresh, step.fresh);
    const Id row = RowOfFile(model, a.file);
    if (step.noteOfA) {
      ASSERT_NE(row, 0u);
      EXPECT_EQ(model.Record(row)->note, step.noteOfA);
    } else {
      EXPECT_EQ(row, 0u);
    }
    const Id other = RowOfFile(model, twin.file);
    ASSERT_NE(other, 0u);
    EXPECT_TRUE(model.Record(other)->note.empty());
    EXPECT_TRUE(model.Record(other)->isNew);
  }
}

}  // namespace
}  // namespace tovik::history_test
