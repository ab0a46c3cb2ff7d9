// A recording's note written in the history window: its limits and line breaks, the
// store's file an earlier version reads, and the list and search following the edit.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "history/HistoryNotes.h"
#include "history_fixture.h"

namespace tovik::history_test {
namespace {

using HistoryNotesTest = HistoryFixture;

TEST(HistoryNoteRules, LengthAndLineBreaks) {
  struct Case {
    const char* what;
    std::wstring typed, stored;
    std::size_t length;
  } const cases[] = {
      {"plain", L"call back on Monday", L"call back on Monday", 19},
      {"blanks at the ends", L"  \r\n note \t\r\n", L"note", 4},
      {"CR LF kept", L"a\r\nb", L"a\r\nb", 4},
      {"lone LF and CR", L"a\nb\rc", L"a\r\nb\r\nc", 7},
      {"LF CR is two breaks", L"a\n\rb", L"a\r\n\r\nb", 6},
      {"Cyrillic", L"\u0418\u0432\u0430\u043D", L"\u0418\u0432\u0430\u043D", 4},
      {"empty", L"   ", L"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NormalizeNote(c.typed), c.stored);
    EXPECT_EQ(NoteLength(NormalizeNote(c.typed)), c.length);
  }
  // A character outside the basic plane counts once, whatever wchar_t's width.
  const std::wstring guitar = Utf8ToWide("\xF0\x9F\x8E\xB8");
  EXPECT_EQ(NoteLength(guitar + guitar + L"x"), 3u);
}

TEST_F(HistoryNotesTest, EditGoesThroughTheStoreIntoTheFileAnEarlierVersionReads) {
  CRecordItem a = Item(L"alice", L"100", L"C:\\rec\\alice_1.mp3");
  CRecordItem twin = Item(L"alice", L"100", L"C:\\rec\\alice_2.mp3");  // same identity, other file
  // Two records with the same name and time, as an older version could leave them.
  WriteBytes(File(), HistoryXml("<rec1><name>alice</name><time>100</time><file>C:\\rec\\alice_1.mp3</file>"
                                "<type>1</type><duration>5</duration><new>true</new><note></note></rec1>"
                                "<rec2><name>alice</name><time>100</time><file>C:\\rec\\alice_2.mp3</file>"
                                "<type>2</type><duration>6</duration><new>true</new><note>old</note></rec2>"));
  auto store = OpenStore();
  CHistoryTreeModel model(100);
  const auto first = model.InsertRecord(a).recording;
  twin.note = L"old";
  const auto second = model.InsertRecord(twin).recording;

  const std::wstring note = L"\u0418\u0432\u0430\u043D: quote\nfor the roof \U0001F3E0";
  ASSERT_EQ(EditNote(*store, model, second, note), NoteEdit::Saved);
  const std::wstring stored = L"\u0418\u0432\u0430\u043D: quote\r\nfor the roof \U0001F3E0";
  EXPECT_EQ(model.Record(second)->note, stored);
  EXPECT_EQ(model.Record(first)->note, L"");

  // In the file: the picked record's note in the format's own line-break mark, the
  // other record untouched, and every element where the earlier version looks.
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(File().c_str()));
  const pugi::xml_node list = doc.child("rezev").child("list");
  EXPECT_STREQ(list.child("rec1").child("note").child_value(), "");
  EXPECT_EQ(std::string(list.child("rec2").child("note").child_value()),
            WideToUtf8(L"\u0418\u0432\u0430\u043D: quotealineddfor the roof \U0001F3E0"));
  for (const char* value : {"name", "time", "file", "type", "duration", "new", "note"})
    EXPECT_TRUE(list.child("rec2").child(value)) << value;
  CRecordItem back;
  ASSERT_TRUE(OpenStore()->GetRecord(1, back));
  EXPECT_EQ(back.note, stored);
  EXPECT_EQ(back.file, L"C:\\rec\\alice_2.mp3");

  // The search finds the new note; clearing it makes the row drop out of that search.
  EXPECT_EQ(model.SetFilter(L"\u0438\u0432\u0430\u043D"), 1);
  EXPECT_EQ(EditNote(*store, model, second, L"  "), NoteEdit::Saved);
  EXPECT_EQ(model.ShownCount(), 0);
  CRecordItem cleared;
  ASSERT_TRUE(OpenStore()->GetRecord(1, cleared));
  EXPECT_EQ(cleared.note, L"");
}

TEST_F(HistoryNotesTest, EditsThatChangeNothingTellWhy) {
  auto store = OpenStore();
  CRecordItem a = Item(L"alice", L"100");
  a.note = L"kept";
  ASSERT_EQ(store->AddRecord(a), StoreResult::Saved);
  CHistoryTreeModel model(100);
  const auto id = model.InsertRecord(a).recording;
  CRecordItem gone = Item(L"bob", L"200");
  const auto orphan = model.InsertRecord(gone).recording;  // in the list, not in the store
  const std::string before = ReadBytes(File());

  struct Case {
    const char* what;
    CHistoryTreeModel::ItemId item;
    std::wstring note;
    NoteEdit result;
  } const cases[] = {
      {"the same text", id, L" kept\r\n", NoteEdit::Same},
      {"1001 characters", id, std::wstring(1001, L'x'), NoteEdit::TooLong},
      {"not in the store", orphan, L"new", NoteEdit::NotFound},
      {"no such row", 999, L"new", NoteEdit::NotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EditNote(*store, model, c.item, c.note), c.result);
    EXPECT_EQ(ReadBytes(File()), before);
  }
  EXPECT_EQ(model.Record(id)->note, L"kept");
  EXPECT_EQ(model.Record(orphan)->note, L"");
  // Exactly the limit is taken.
  EXPECT_EQ(EditNote(*store, model, id, std::wstring(kNoteMaxChars, L'\u0416')), NoteEdit::Saved);
}

TEST_F(HistoryNotesTest, UnwritableFileKeepsTheNoteAndSaysSo) {
  auto store = OpenStore();
  const CRecordItem a = Item(L"alice", L"100");
  ASSERT_EQ(store->AddRecord(a), StoreResult::Saved);
  CHistoryTreeModel model(100);
  const auto id = model.InsertRecord(a).recording;
  fs::permissions(File(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(EditNote(*store, model, id, L"later"), NoteEdit::Unsaved);
  EXPECT_EQ(model.Record(id)->note, L"later");
  EXPECT_FALSE(store->IsSaved());
  fs::permissions(File(), fs::perms::owner_write, fs::perm_options::add);
  ASSERT_TRUE(store->SaveUnsaved());
  CRecordItem back;
  ASSERT_TRUE(OpenStore()->GetRecord(0, back));
  EXPECT_EQ(back.note, L"later");
}

}  // namespace
}  // namespace tovik::history_test
