// The history store's records: the file format, reading and repairing values, identity.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "history/RecordEvents.h"
#include "history_fixture.h"

namespace tovik::history_test {
namespace {

using HistoryStoreTest = HistoryFixture;

// The declaration that a file the store creates itself starts with; tests check it with rfind(...,
// 0) == 0, which only matches at the very start.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>";

// A store opened where no file exists holds no records and creates nothing on disk. The first add
// that saves writes the whole document at once: the declaration, a root named rezev, and one list
// child holding exactly one record.
TEST_F(HistoryStoreTest, FirstStartWritesNothingUntilTheFirstAdd) {
  auto store = OpenStore();
  EXPECT_EQ(store->GetCount(), 0);
  CRecordItem unused;
  // Index 0 is out of range on an empty store, so GetRecord reports failure and does not fill the
  // item.
  EXPECT_FALSE(store->GetRecord(0, unused));
  EXPECT_FALSE(fs::exists(File()));

  ASSERT_EQ(store->AddRecord(Item(L"alice_77", L"1552645800")), StoreResult::Saved);
  EXPECT_TRUE(store->IsSaved());
  const std::string bytes = ReadBytes(File());
  EXPECT_EQ(bytes.rfind(kDeclaration, 0), 0u) << bytes;

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(bytes.c_str()));
  EXPECT_STREQ(doc.document_element().name(), "rezev");
  const pugi::xml_node list = doc.document_element().child("list");
  ASSERT_TRUE(list);
  EXPECT_EQ(std::distance(list.begin(), list.end()), 1);
  // The new document is written to a temporary beside the file and then replaces it; once a save
  // succeeds, that temporary must be gone.
  EXPECT_FALSE(fs::exists(dir_ / "record.xml.tmp"));
}

TEST_F(HistoryStoreTest, ExampleRecordIsWrittenInOrderAndReadBack) {
  // The fields are set in an order that differs from the file's, so the test shows that the store,
  // not the caller, fixes the element order: name, time, file, type, duration, new, note.
  CRecordItem item;
  item.type = 2;
  item.isNew = true;
  item.duration = 125;
  item.name = L"alice_77";
  item.time = L"1552645800";
  item.file = L"C:\\Users\\me\\Documents\\Tovik Skype Recorder\\alice_77_2019-03-15_10-30-00.mp3";
  {
    // The store lives only in this scope, so it is gone before the file is read directly with
    // pugixml.
    auto store = OpenStore();
    ASSERT_EQ(store->AddRecord(item), StoreResult::Saved);
  }

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(File().c_str()));
  const pugi::xml_node rec = doc.child("rezev").child("list").first_child();
  // The element name comes from the fixture clock at the time of the add, not from the record's
  // own time value 1552645800.
  EXPECT_STREQ(rec.name(), "rec20190315103205");
  EXPECT_FALSE(rec.next_sibling());
  std::string order;
  for (pugi::xml_node v : rec.children()) {
    order += std::string(v.name()) + "=" + v.child_value() + ";";
    // Every value is element text; the format uses no attributes.
    EXPECT_FALSE(v.first_attribute());
  }
  // An empty note is still written as an element, so a record written by the store carries all
  // seven values.
  EXPECT_EQ(order,
            "name=alice_77;time=1552645800;file=C:\\Users\\me\\Documents\\Tovik Skype "
            "Recorder\\alice_77_2019-03-15_10-30-00.mp3;type=2;duration=125;new=true;note=;");

  auto reread = OpenStore();
  ASSERT_EQ(reread->GetCount(), 1);
  CRecordItem back;
  // back starts with values that differ from the stored ones, so the checks show that GetRecord
  // overwrites every field, including resetting the note to empty.
  back.type = 7;
  back.isNew = false;
  back.note = L"stale";
  ASSERT_TRUE(reread->GetRecord(0, back));
  EXPECT_EQ(back.type, 2);
  EXPECT_TRUE(back.isNew);
  EXPECT_EQ(back.duration, 125);
  EXPECT_EQ(back.name, item.name);
  EXPECT_EQ(back.time, item.time);
  EXPECT_EQ(back.file, item.file);
  EXPECT_EQ(back.note, L"");
}

// Identity is (name, time) as whole, case-sensitive texts.
TEST_F(HistoryStoreTest, IdentityDecidesWhatIsADuplicate) {
  // Each case gives a name and time to add after alice_77 / "0123", and says whether the store
  // must take it for the same record.
  struct Case {
    const wchar_t* name;
    const wchar_t* time;
    bool duplicate;
  } const cases[] = {
      {L"alice_77", L"0123", true},
      {L"alice_77", L"123", false},
      {L"alice_77", L"01234", false},
      {L"Alice_77", L"0123", false},
      {L"alice_77,bob", L"0123", false},
      {L"alice_7", L"0123", false},
      {L"alice_77 ", L"0123", false},
  };
  // Each case starts from a fresh file holding only alice_77 with time "0123". Times are compared
  // as text, so "123" and "01234" differ from it even though "123" is the same number.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << WideToUtf8(c.name) << " / " << WideToUtf8(c.time));
    fs::remove(File());
    auto store = OpenStore();
    ASSERT_EQ(store->AddRecord(Item(L"alice_77", L"0123", L"first.mp3")), StoreResult::Saved);
    const std::string before = ReadBytes(File());

    EXPECT_EQ(store->FindRecord(c.name, c.time), c.duplicate);
    CRecordItem again = Item(c.name, c.time, L"first.mp3");
    // A duplicate add returns Unchanged and leaves the file byte for byte as it was; any other
    // identity saves a second record.
    EXPECT_EQ(store->AddRecord(again), c.duplicate ? StoreResult::Unchanged : StoreResult::Saved);
    // IsSaved stays true in both outcomes: Unchanged means nothing is pending, not that a save
    // failed.
    EXPECT_TRUE(store->IsSaved());
    EXPECT_EQ(store->GetCount(), c.duplicate ? 1 : 2);
    if (c.duplicate) {
      EXPECT_EQ(ReadBytes(File()), before);
    }
    EXPECT_EQ(OpenStore()->GetCount(), c.duplicate ? 1 : 2);
  }
  // Two recordings of one partner in one second are two files, and two records.
  fs::remove(File());
  // Same name and time but a different file is not a duplicate for AddRecord, so both recordings
  // are kept as separate records.
  auto store = OpenStore();
  ASSERT_EQ(store->AddRecord(Item(L"alice_77", L"0123", L"first.mp3")), StoreResult::Saved);
  EXPECT_EQ(store->AddRecord(Item(L"alice_77", L"0123", L"first (2).mp3")), StoreResult::Saved);
  EXPECT_EQ(OpenStore()->GetCount(), 2);
}

TEST_F(HistoryStoreTest, ValuesAreReadAsStoredAndRepaired) {
  // Hand-written values are read leniently. A missing or empty number becomes 0. Leading spaces
  // and a sign are accepted and trailing junk is ignored ("  -42abc" gives -42, "+17s" gives 17).
  // A sign followed by a space gives 0. Values beyond int32 are clamped, so 99999999999 gives
  // INT32_MAX.
  struct Case {
    const char* values;  // value elements of one record; name and time are added
    std::int32_t type;
    bool isNew;
    std::int32_t duration;
  } const cases[] = {
      {"<type>1</type><duration>60</duration><new>true</new>", 1, true, 60},
      {"<duration>60</duration><new>false</new>", 0, false, 60},
      {"<type></type><duration/><new>true</new>", 0, true, 0},
      // Only exactly "false" is a recording played to its end: anything a hand or a sync
      // tool left keeps it new, so nothing that reads "played" (retention) takes it for one.
      {"<type>2</type><new>yes</new><duration>5</duration>", 2, true, 5},
      {"<type>2</type><new>TRUE</new>", 2, true, 0},
      {"<type>2</type><new>False</new>", 2, true, 0},
      {"<type>2</type><new></new>", 2, true, 0},
      {"<type>2</type>", 2, true, 0},
      {"<type>  -42abc</type><duration>+17s</duration><new>true</new>", -42, true, 17},
      {"<type>abc</type><duration>- 5</duration><new>true</new>", 0, true, 0},
      {"<type>99999999999</type><duration>-99999999999</duration><new>true</new>", INT32_MAX, true, INT32_MIN},
      {"<type>2147483647</type><duration>-2147483648</duration><new>true</new>", INT32_MAX, true, INT32_MIN},
      {"<new>true</new><duration>9</duration><type>1</type>", 1, true, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    // The record element is named r here; the store finds records as the list's children, whatever
    // their element names.
    auto store = OpenWith(HistoryXml(std::string("<r><name>bob</name><time>100</time>") + c.values + "</r>"));
    ASSERT_EQ(store->GetCount(), 1);
    CRecordItem rec;
    ASSERT_TRUE(store->GetRecord(0, rec));
    EXPECT_EQ(rec.name, L"bob");
    EXPECT_EQ(rec.time, L"100");
    EXPECT_EQ(rec.type, c.type);
    EXPECT_EQ(rec.isNew, c.isNew);
    EXPECT_EQ(rec.duration, c.duration);
    // Missing file and note elements read as empty strings.
    EXPECT_EQ(rec.file, L"");
    EXPECT_EQ(rec.note, L"");
  }
}

// A record with bad or missing values is repaired in memory only. The file keeps its original
// bytes until some change causes a save. That save writes the repaired values and adds the missing
// file, duration and note elements.
TEST_F(HistoryStoreTest, RepairsStayInMemoryUntilTheNextSave) {
  const std::string original = HistoryXml("<r><name>bob</name><time>100</time><type/><new>maybe</new></r>");
  auto store = OpenWith(original);
  CRecordItem rec;
  ASSERT_TRUE(store->GetRecord(0, rec));
  // GetRecord has already read, and so repaired, the record, yet nothing was written.
  EXPECT_EQ(ReadBytes(File()), original);

  ASSERT_EQ(store->AddRecord(Item(L"carol", L"200")), StoreResult::Saved);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(File().c_str()));
  const pugi::xml_node repaired = doc.child("rezev").child("list").first_child();
  EXPECT_STREQ(repaired.child("type").child_value(), "0");
  EXPECT_STREQ(repaired.child("duration").child_value(), "0");
  EXPECT_STREQ(repaired.child("new").child_value(), "true");
  EXPECT_TRUE(repaired.child("file"));
  EXPECT_TRUE(repaired.child("note"));
}

// Each CRLF pair in a note is written as the mark "alinedd", while a lone "\n" is written as is.
// On reading, each mark turns back into CRLF, so the round trip is exact. For example,
// "A\r\nB\r\n\r\nC\nD" is stored as "AalineddBalineddalineddC\nD".
TEST_F(HistoryStoreTest, NoteLineBreaksAreStoredAsMarkAndReadBack) {
  CRecordItem item = Item(L"alice", L"1");
  item.note = L"A\r\nB\r\n\r\nC\nD";
  auto store = OpenStore();
  ASSERT_EQ(store->AddRecord(item), StoreResult::Saved);

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(File().c_str()));
  EXPECT_STREQ(doc.child("rezev").child("list").first_child().child("note").child_value(), "AalineddBalineddalineddC\nD");
  CRecordItem back;
  ASSERT_TRUE(OpenStore()->GetRecord(0, back));
  EXPECT_EQ(back.note, item.note);

  // A file edited by hand that uses the mark is read the same way, including a mark that ends the
  // note.
  auto handMade = OpenWith(HistoryXml("<r><name>x</name><time>2</time><note>onealineddtwoalinedd</note></r>"));
  ASSERT_TRUE(handMade->GetRecord(0, back));
  EXPECT_EQ(back.note, L"one\r\ntwo\r\n");
}

TEST_F(HistoryStoreTest, EqualIdentityActsOnTheFirstRecordOnly) {
  // Two records share the same name, time and element name. FindRecord, MarkSeen and DeleteRecord
  // each act on the first one in document order and leave the second untouched.
  const std::string twins = HistoryXml(
      "<rec1><name>bob</name><time>5</time><file>first</file><new>true</new></rec1>"
      "<rec1><name>bob</name><time>5</time><file>second</file><new>true</new></rec1>");
  {
    auto store = OpenWith(twins);
    pugi::xml_node found;
    // The optional out parameter gives the matching XML node, so the test can see which twin was
    // found.
    ASSERT_TRUE(store->FindRecord(L"bob", L"5", &found));
    EXPECT_STREQ(found.child("file").child_value(), "first");
  }
  {
    auto store = OpenWith(twins);
    ASSERT_EQ(store->MarkSeen(L"bob", L"5"), StoreResult::Saved);
    auto reread = OpenStore();
    CRecordItem a, b;
    ASSERT_TRUE(reread->GetRecord(0, a));
    ASSERT_TRUE(reread->GetRecord(1, b));
    EXPECT_EQ(a.file, L"first");
    EXPECT_FALSE(a.isNew);
    EXPECT_TRUE(b.isNew);
  }
  {
    auto store = OpenWith(twins);
    ASSERT_EQ(store->DeleteRecord(L"bob", L"5"), StoreResult::Saved);
    CRecordItem left;
    ASSERT_EQ(store->GetCount(), 1);
    ASSERT_TRUE(store->GetRecord(0, left));
    EXPECT_EQ(left.file, L"second");
    auto reread = OpenStore();
    ASSERT_EQ(reread->GetCount(), 1);
    ASSERT_TRUE(reread->GetRecord(0, left));
    EXPECT_EQ(left.file, L"second");
  }
}

// A change aimed at a record that is not there returns Unchanged, leaves the file's bytes alone
// and keeps IsSaved true. "123" does not match "0123", and an empty name and time match nothing.
TEST_F(HistoryStoreTest, UnknownRecordsAreNeitherDeletedNorMarked) {
  auto store = OpenStore();
  ASSERT_EQ(store->AddRecord(Item(L"bob", L"0123")), StoreResult::Saved);
  const std::string before = ReadBytes(File());
  EXPECT_EQ(store->DeleteRecord(L"bob", L"123"), StoreResult::Unchanged);
  EXPECT_EQ(store->MarkSeen(L"bob", L"123"), StoreResult::Unchanged);
  EXPECT_EQ(store->DeleteRecord(L"", L""), StoreResult::Unchanged);
  EXPECT_EQ(store->GetCount(), 1);
  EXPECT_EQ(ReadBytes(File()), before);
  EXPECT_TRUE(store->IsSaved());
}

// GetRecord checks both ends of the range. On failure the item keeps what the previous successful
// call put there, the name "b".
TEST_F(HistoryStoreTest, IndexOutsideTheListFails) {
  auto store = OpenStore();
  ASSERT_EQ(store->AddRecord(Item(L"a", L"1")), StoreResult::Saved);
  ASSERT_EQ(store->AddRecord(Item(L"b", L"2")), StoreResult::Saved);
  CRecordItem rec;
  EXPECT_TRUE(store->GetRecord(1, rec));
  EXPECT_EQ(rec.name, L"b");
  EXPECT_FALSE(store->GetRecord(store->GetCount(), rec));
  EXPECT_FALSE(store->GetRecord(-1, rec));
  EXPECT_EQ(rec.name, L"b");
}

// Deleting removes only that element, so the remaining records keep their order and a later add
// goes to the end. The order is checked both in memory and in the file as read back.
TEST_F(HistoryStoreTest, DeleteKeepsTheOrderOfTheOthers) {
  auto store = OpenStore();
  for (const wchar_t* n : {L"a", L"b", L"c", L"d"}) ASSERT_EQ(store->AddRecord(Item(n, L"1")), StoreResult::Saved);
  ASSERT_EQ(store->DeleteRecord(L"b", L"1"), StoreResult::Saved);
  ASSERT_EQ(store->DeleteRecord(L"d", L"1"), StoreResult::Saved);
  ASSERT_EQ(store->AddRecord(Item(L"e", L"1")), StoreResult::Saved);
  auto reread = OpenStore();
  for (CRecordStore* s : {store.get(), reread.get()}) {
    std::wstring names;
    CRecordItem rec;
    for (int i = 0; i < s->GetCount(); ++i) {
      ASSERT_TRUE(s->GetRecord(i, rec));
      names += rec.name;
    }
    EXPECT_EQ(names, L"ace");
  }
}

TEST_F(HistoryStoreTest, LoadedFileKeepsItsRootAndDeclaration) {
  // An existing file keeps its root name, and its own declaration or lack of one, when saved; only
  // a file the store creates gets kDeclaration. Records come from the first list child of the
  // root. In the third case that list is empty, so the record in the second list is not read and
  // the new one goes into the first. With no list at all, a list is created. Stray text in the
  // list does not hide its records.
  struct Case {
    const char* file;
    const char* declaration;  // what the saved file starts with
    const char* root;
    int count;
  } const cases[] = {
      {"<?xml version=\"1.0\"?><history><list><a><name>x</name><time>1</time></a></list></history>", "<?xml version=\"1.0\"?>",
       "history", 1},
      {"<rezev/>", "<rezev", "rezev", 0},
      {"<rezev><other/><list/><list><r><name>y</name></r></list></rezev>", "<rezev", "rezev", 0},
      {"<rezev><list>stray text<r><name>x</name><time>1</time></r>more</list></rezev>", "<rezev", "rezev", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto store = OpenWith(c.file);
    EXPECT_EQ(store->GetCount(), c.count);
    ASSERT_EQ(store->AddRecord(Item(L"new", L"9")), StoreResult::Saved);
    EXPECT_EQ(store->GetCount(), c.count + 1);
    const std::string bytes = ReadBytes(File());
    EXPECT_EQ(bytes.rfind(c.declaration, 0), 0u) << bytes;

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(bytes.c_str()));
    EXPECT_STREQ(doc.document_element().name(), c.root);
    const pugi::xml_node list = doc.document_element().child("list");
    EXPECT_STREQ(list.last_child().child("name").child_value(), "new");
    EXPECT_EQ(OpenStore()->GetCount(), c.count + 1);
  }
}

TEST_F(HistoryStoreTest, TextsOutsideAsciiAndMarkupRoundTrip) {
  // Markup characters, text beyond the basic plane, leading and trailing spaces, and tabs must
  // round trip exactly through name, file and note. FindRecord must match the text as read back.
  const std::wstring texts[] = {
      L"<b>&amp; \"quoted\" 'single' ]]>",
      L"J\u00fcrgen,\u674e\u96f7,\u0416\u0435\u043d\u044f",
      L"emoji \U0001F600 beyond the basic plane",
      L"  leading and trailing  ",
      L"tab\there",
  };
  auto store = OpenStore();
  int i = 0;
  for (const std::wstring& t : texts) {
    // Each record gets its own time 0 to 4, so no two identities collide.
    CRecordItem item = Item(t, std::to_wstring(i++), t + L".mp3");
    item.note = t;
    ASSERT_EQ(store->AddRecord(item), StoreResult::Saved);
  }
  auto reread = OpenStore();
  ASSERT_EQ(reread->GetCount(), static_cast<int>(std::size(texts)));
  i = 0;
  for (const std::wstring& t : texts) {
    SCOPED_TRACE(WideToUtf8(t));
    CRecordItem back;
    ASSERT_TRUE(reread->GetRecord(i, back));
    EXPECT_EQ(back.name, t);
    EXPECT_EQ(back.file, t + L".mp3");
    EXPECT_EQ(back.note, t);
    EXPECT_TRUE(reread->FindRecord(t, std::to_wstring(i)));
    ++i;
  }
}

// Characters XML forbids would make the whole file unreadable; they are stored as
// U+FFFD, and the record stays reachable by the texts its caller holds.
TEST_F(HistoryStoreTest, CharactersXmlForbidsAreReplacedNotWritten) {
  // The name holds 0x01, a NUL and 0x1F. The NUL is appended as a character because building a
  // string from a literal would stop at it.
  const std::wstring name = std::wstring(L"bad\x01" L"name") + L'\0' + L"end\x1f";
  auto store = OpenStore();
  ASSERT_EQ(store->AddRecord(Item(name, L"7")), StoreResult::Saved);
  // The second add is found as a duplicate: matching uses the caller's text, even though the file
  // holds a replaced form.
  EXPECT_EQ(store->AddRecord(Item(name, L"7")), StoreResult::Unchanged);

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(File().c_str()));
  // Each forbidden character is written as U+FFFD, whose UTF-8 bytes are EF BF BD.
  EXPECT_STREQ(doc.child("rezev").child("list").first_child().child("name").child_value(),
               "bad\xEF\xBF\xBDname\xEF\xBF\xBD" "end\xEF\xBF\xBD");

  auto reread = OpenStore();
  CRecordItem back;
  ASSERT_TRUE(reread->GetRecord(0, back));
  EXPECT_EQ(back.name, L"bad\xFFFDname\xFFFD" L"end\xFFFD");
  // The record is reachable both by the original name, for MarkSeen, and by the replaced name read
  // back, for DeleteRecord.
  EXPECT_EQ(reread->MarkSeen(name, L"7"), StoreResult::Saved);
  EXPECT_EQ(reread->DeleteRecord(back.name, L"7"), StoreResult::Saved);
  EXPECT_EQ(reread->GetCount(), 0);

  // A hand-made file may hold them as character references, or bytes that are no UTF-8.
  auto handMade = OpenWith(HistoryXml("<r><name>x&#1;y</name><time>1</time></r><r><name>\xFF\xFEz</name><time>2</time></r>"));
  // The test does not fix what the store makes of the reference &#1; or of the bytes FF FE. It
  // only checks that the trailing 'z' survives and that each record is reachable by the name
  // GetRecord returned.
  CRecordItem first, second;
  ASSERT_TRUE(handMade->GetRecord(0, first));
  ASSERT_TRUE(handMade->GetRecord(1, second));
  EXPECT_EQ(second.name.back(), L'z');
  EXPECT_TRUE(handMade->FindRecord(first.name, L"1"));
  EXPECT_EQ(handMade->DeleteRecord(second.name, L"2"), StoreResult::Saved);
  EXPECT_EQ(handMade->DeleteRecord(first.name, L"1"), StoreResult::Saved);
  EXPECT_EQ(handMade->GetCount(), 0);
}

// Open takes the data folder with or without a trailing slash, or the file itself, and each
// resolves to record.xml inside that folder. The folder name has non-ASCII characters given as
// UTF-8, so the test covers path conversion too.
TEST_F(HistoryStoreTest, PathNamesTheDataFolderOrTheFile) {
  const fs::path folder = dir_ / Utf8Path("Tovik \xC3\x9C\xE6\x9D\x8E");
  fs::create_directories(folder);
  const std::wstring wideFolder = WidePath(folder);
  const std::wstring given[] = {
      wideFolder + L"/",
      wideFolder,
      WidePath(folder / "record.xml"),
  };
  for (const std::wstring& path : given) {
    SCOPED_TRACE(WideToUtf8(path));
    fs::remove(folder / "record.xml");
    CRecordStore store;
    store.Open(path);
    EXPECT_EQ(store.GetFilePath(), WidePath(folder / "record.xml"));
    ASSERT_EQ(store.AddRecord(Item(L"a", L"1")), StoreResult::Saved);
    EXPECT_TRUE(fs::is_regular_file(folder / "record.xml"));
  }
}

// Open on another path drops the records held in memory and reads that file instead. Adds go to
// whichever file is open, so reopening the first file shows only "a".
TEST_F(HistoryStoreTest, ReopeningReplacesTheHistoryInMemory) {
  auto store = OpenStore();
  ASSERT_EQ(store->AddRecord(Item(L"a", L"1")), StoreResult::Saved);
  const fs::path other = dir_ / "other.xml";
  store->Open(WidePath(other));
  EXPECT_EQ(store->GetCount(), 0);
  ASSERT_EQ(store->AddRecord(Item(L"b", L"2")), StoreResult::Saved);
  store->Open(WidePath(File()));
  ASSERT_EQ(store->GetCount(), 1);
  CRecordItem rec;
  ASSERT_TRUE(store->GetRecord(0, rec));
  EXPECT_EQ(rec.name, L"a");
}

// What the store tells: each change it makes, once, with its cause, the record as the store
// holds it (as it was, for a removal) and whether the file has it; nothing for a change it
// did not make. Told after its lock is released: the receiver reads the store back.
TEST_F(HistoryStoreTest, EachChangeMadeIsToldOnceWithItsCauseAndTheRecordAsStored) {
  auto store = OpenStore();
  // Heard turns each event into one line. Each line includes the store's count, read back at the
  // moment it is told, so the count shows whether the change was already made when the event came.
  struct Heard : IRecordEvents {
    CRecordStore& store;
    std::vector<std::string> lines;
    explicit Heard(CRecordStore& s) : store(s) {}
    void Line(const char* what, const RecordEvent& e) {
      // Indexed by the cause's integer value, so the expected lines rely on these names lining up
      // with that order.
      static const char* const causes[] = {"recorded", "recovered", "deleted", "retention", "note", "played"};
      const CRecordItem& r = e.record;
      lines.push_back(std::string(what) + " " + causes[static_cast<int>(e.cause)] + " " + WideToUtf8(r.name) + " " +
                      WideToUtf8(r.file) + " [" + WideToUtf8(r.note) + "] " + (r.isNew ? "new" : "seen") + " " +
                      (e.result == StoreResult::Saved ? "saved" : "unsaved") + ", " +
                      std::to_string(store.GetCount()) + " stored");
    }
    void OnRecordAdded(const RecordEvent& e) override { Line("added", e); }
    void OnRecordChanged(const RecordEvent& e) override { Line("changed", e); }
    void OnRecordRemoved(const RecordEvent& e) override { Line("removed", e); }
    void OnRecordingFinished(const FinishedRecording& f) override {
      lines.push_back("finished " + WideToUtf8(f.record.name) + " " + WideToUtf8(f.record.file) + " " +
                      (f.result == StoreResult::Saved ? "saved" : f.result == StoreResult::Unsaved ? "unsaved" : "unchanged"));
    }
  } heard(*store);
  store->SetEvents(&heard);
  // The hook decides whether the final replace of the file succeeds; the last step sets it to
  // false to make a save fail.
  bool replaceWorks = true;
  store->SetBeforeReplaceHook([&] { return replaceWorks; });

  const CRecordItem alice = Item(L"alice", L"1", L"C:\\rec\\a.mp3");
  const CRecordItem bob = Item(L"bob", L"2", L"C:\\rec\\b.mp3");
  // A step names a change and the exact lines it must produce. An empty list means no event, as
  // for a note on a record whose file does not match, or a second delete of the same record.
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> told;
  } const steps[] = {
      {"a recording ends", [&] { store->AddRecording(alice); },
       {"added recorded alice C:\\rec\\a.mp3 [] new saved, 1 stored", "finished alice C:\\rec\\a.mp3 saved"}},
      {"the same recording again: no record, still finished", [&] { store->AddRecording(alice); },
       {"finished alice C:\\rec\\a.mp3 unchanged"}},
      {"a recovered one", [&] { store->AddRecord(bob, RecordCause::Recovered); },
       {"added recovered bob C:\\rec\\b.mp3 [] new saved, 2 stored"}},
      {"a note", [&] { store->SetNote(alice, L"hi"); },
       {"changed note alice C:\\rec\\a.mp3 [hi] new saved, 2 stored"}},
      {"a note for no such record", [&] { store->SetNote(Item(L"alice", L"1", L"C:\\rec\\x.mp3"), L"hi"); }, {}},
      {"played to its end", [&] { store->MarkSeen(alice); },
       {"changed played alice C:\\rec\\a.mp3 [hi] seen saved, 2 stored"}},
      {"retention", [&] { store->DeleteRecord(bob, RecordCause::Retention); },
       {"removed retention bob C:\\rec\\b.mp3 [] new saved, 1 stored"}},
      {"deleted by name and time, told whole", [&] { store->DeleteRecord(L"alice", L"1"); },
       {"removed deleted alice C:\\rec\\a.mp3 [hi] seen saved, 0 stored"}},
      {"deleted again", [&] { store->DeleteRecord(alice); }, {}},
      {"the file cannot be written",
       [&] {
         // From here on the replace fails, so the add stays in memory and is told as unsaved, with
         // the count already 1.
         replaceWorks = false;
         store->AddRecord(bob);
       },
       {"added recorded bob C:\\rec\\b.mp3 [] new unsaved, 1 stored"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Clearing before each change ties every line heard to the one step that caused it.
    heard.lines.clear();
    step.change();
    // The whole vector is compared, so an extra event, a missing one or a second telling of one
    // event fails the step.
    EXPECT_EQ(heard.lines, step.told);
  }
}

}  // namespace
}  // namespace tovik::history_test
