// The history store at a size a heavy user reaches after years: 100,000 records in about
// 50 MB. Every change rewrites the whole file, so these figures decide whether that is
// still acceptable.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/Text.h"
#include "history/HistoryTree.h"
#include "history/RecordStore.h"
#include "skype/ContactDirectory.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 100000;

std::wstring Wide(const fs::path& p) {
  const std::u8string u8 = p.u8string();
  return tovik::Utf8ToWide(std::string(u8.begin(), u8.end()));
}

// Written in the store's own layout; about 500 bytes a record.
const fs::path& HistoryFile() {
  static const fs::path file = [] {
    const fs::path dir = fs::temp_directory_path() / "tovik-bench-history";
    fs::create_directories(dir);
    const fs::path p = dir / "record.xml";
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<rezev>\n\t<list>\n";
    const std::string note(210, 'n');
    for (int i = 0; i < kRecords; ++i) {
      const std::string partner = "partner_" + std::to_string(i % 700);
      const std::string time = std::to_string(1300000000 + i * 3600);
      out << "\t\t<rec2019031510" << (100000 + i) << ">\n"
          << "\t\t\t<name>" << partner << "</name>\n"
          << "\t\t\t<time>" << time << "</time>\n"
          << "\t\t\t<file>C:\\Users\\somebody\\Documents\\Tovik Skype Recorder\\" << partner << "_" << time
          << ".mp3</file>\n"
          << "\t\t\t<type>" << 1 + i % 2 << "</type>\n"
          << "\t\t\t<duration>" << (i * 37) % 5000 << "</duration>\n"
          << "\t\t\t<new>" << (i % 3 ? "false" : "true") << "</new>\n"
          << "\t\t\t<note>" << note << "alinedd" << i << "</note>\n"
          << "\t\t</rec2019031510" << (100000 + i) << ">\n";
    }
    out << "\t</list>\n</rezev>\n";
    return p;
  }();
  return file;
}

void BM_OpenAndReadAll(benchmark::State& state) {
  const fs::path& file = HistoryFile();
  for (auto _ : state) {
    tovik::CRecordStore store;
    store.Open(Wide(file));
    const int count = store.GetCount();
    tovik::CRecordItem rec;
    int read = 0;
    for (int i = 0; i < count; ++i) read += store.GetRecord(i, rec) ? 1 : 0;
    if (read != kRecords) state.SkipWithError("records missing");
    benchmark::DoNotOptimize(rec);
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
  state.counters["records"] = kRecords;
}
BENCHMARK(BM_OpenAndReadAll)->Unit(benchmark::kMillisecond)->Iterations(5);

// One AddRecord: the duplicate search over every record plus the rewrite of the file.
void BM_AddRecord(benchmark::State& state) {
  const fs::path copy = HistoryFile().parent_path() / "record-add.xml";
  fs::copy_file(HistoryFile(), copy, fs::copy_options::overwrite_existing);
  tovik::CRecordStore store;
  store.Open(Wide(copy));
  int n = 0;
  for (auto _ : state) {
    tovik::CRecordItem rec;
    rec.name = L"new_partner";
    rec.time = std::to_wstring(2000000000 + n++);
    rec.file = L"C:\\Users\\somebody\\Documents\\Tovik Skype Recorder\\new_partner.mp3";
    if (store.AddRecord(rec) != tovik::StoreResult::Saved) state.SkipWithError("AddRecord failed");
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(copy)) / 1e6;
}
BENCHMARK(BM_AddRecord)->Unit(benchmark::kMillisecond)->Iterations(10);

// The search alone, for a record that is not there (the worst case of every change).
void BM_FindMissing(benchmark::State& state) {
  tovik::CRecordStore store;
  store.Open(Wide(HistoryFile()));
  for (auto _ : state) benchmark::DoNotOptimize(store.FindRecord(L"nobody", L"1"));
}
BENCHMARK(BM_FindMissing)->Unit(benchmark::kMillisecond)->Iterations(10);

std::vector<tovik::CRecordItem> ReadAll(const fs::path& file) {
  tovik::CRecordStore store;
  store.Open(Wide(file));
  std::vector<tovik::CRecordItem> records(static_cast<size_t>(store.GetCount()));
  for (int i = 0; i < store.GetCount(); ++i) store.GetRecord(i, records[static_cast<size_t>(i)]);
  return records;
}

void FillModel(benchmark::State& state, const std::vector<tovik::CRecordItem>& records) {
  for (auto _ : state) {
    tovik::CHistoryTreeModel model(1552645800);
    model.BeginFill();
    for (const tovik::CRecordItem& rec : records) model.InsertRecord(rec);
    model.EndFill();
    if (model.GetTotals().total != static_cast<int>(records.size())) state.SkipWithError("records missing");
    benchmark::DoNotOptimize(model.Days().size());
  }
  state.counters["records"] = static_cast<double>(records.size());
}

// The window's start-up fill of the whole history into its tree model: 24 recordings a
// day over eleven years, with the system's local-time conversion.
void BM_FillTreeModel(benchmark::State& state) {
  static const std::vector<tovik::CRecordItem> records = ReadAll(HistoryFile());
  FillModel(state, records);
}
BENCHMARK(BM_FillTreeModel)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same count in ten days of 10,000 recordings each, in file order oldest first, so
// every day has to be turned round.
void BM_FillTreeModelCrowdedDays(benchmark::State& state) {
  static const std::vector<tovik::CRecordItem> records = [] {
    std::vector<tovik::CRecordItem> out = ReadAll(HistoryFile());
    for (size_t i = 0; i < out.size(); ++i) {
      const std::int64_t day = static_cast<std::int64_t>(i) / 10000;
      const std::int64_t within = static_cast<std::int64_t>(i) % 10000 * 4;  // 4 s apart
      out[i].time = std::to_wstring(1299996000 + day * 86400 + within);  // from 06:00 UTC
    }
    return out;
  }();
  FillModel(state, records);
  state.counters["per_day"] = 10000;
}
BENCHMARK(BM_FillTreeModelCrowdedDays)->Unit(benchmark::kMillisecond)->Iterations(5);

// The search box filters the window's model at every keystroke: SetFilter and the rows
// the list lays out afterwards (Rows), over the 100,000 records, each with its 220-letter
// note, and a contact directory that gives each of the 700 partners a Cyrillic full name.
struct SearchModel {
  tovik::CContactDirectory contacts;
  tovik::CHistoryTreeModel model;
  SearchModel() : model(1552645800, tovik::SystemLocalTime, [this](const std::wstring& n) { return contacts.FormatNames(n); }) {
    for (int i = 0; i < 700; ++i) {
      const std::wstring handle = L"partner_" + std::to_wstring(i);
      contacts.Add(handle);
      contacts.SetFullName(handle, L"\u0418\u0432\u0430\u043D \u041F\u0435\u0442\u0440\u043E\u0432 " + std::to_wstring(i));
    }
    model.BeginFill();
    for (const tovik::CRecordItem& rec : ReadAll(HistoryFile())) model.InsertRecord(rec);
    model.EndFill();
  }
};

SearchModel& Search() {
  static SearchModel m;
  return m;
}

std::size_t Keystroke(tovik::CHistoryTreeModel& model, const std::wstring& query) {
  model.SetFilter(query);
  return model.Rows().size();
}

// The first letter typed into an empty box: every record is read, and every partner's
// full name asked of the directory once for this search.
void BM_SearchFirstKeystroke(benchmark::State& state) {
  auto& m = Search().model;
  std::size_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    m.SetFilter(L"");
    state.ResumeTiming();
    rows = Keystroke(m, L"\u0438");  // "и", in every full name
  }
  state.counters["records"] = m.GetTotals().total;
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SearchFirstKeystroke)->Unit(benchmark::kMillisecond)->Iterations(10);

// A query nothing holds, typed over another (not a continuation of it): every name,
// full name and note read to its end.
void BM_SearchNoMatch(benchmark::State& state) {
  auto& m = Search().model;
  for (auto _ : state) {
    state.PauseTiming();
    m.SetFilter(L"");
    m.SetFilter(L"q");  // the directory is read here, once for this search
    state.ResumeTiming();
    benchmark::DoNotOptimize(Keystroke(m, L"\u0436\u0443\u0440\u043D\u0430\u043B"));  // "журнал"
  }
}
BENCHMARK(BM_SearchNoMatch)->Unit(benchmark::kMillisecond)->Iterations(10);

// Each keystroke of "ИВАН ПЕТРОВ 69" typed letter by letter after its first, then taken
// back letter by letter (a shorter query reads every record again).
void BM_SearchTypingAndDeleting(benchmark::State& state) {
  auto& m = Search().model;
  const std::wstring query = L"\u0418\u0412\u0410\u041D \u041F\u0415\u0422\u0420\u041E\u0412 69";
  std::size_t keys = 0;
  for (auto _ : state) {
    state.PauseTiming();
    m.SetFilter(L"");
    m.SetFilter(query.substr(0, 1));
    state.ResumeTiming();
    for (std::size_t n = 2; n <= query.size(); ++n, ++keys) benchmark::DoNotOptimize(Keystroke(m, query.substr(0, n)));
    for (std::size_t n = query.size() - 1; n >= 1; --n, ++keys) benchmark::DoNotOptimize(Keystroke(m, query.substr(0, n)));
  }
  // Seconds of processor time per keystroke ("24m" is 24 ms).
  state.counters["per_key"] =
      benchmark::Counter(static_cast<double>(keys), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SearchTypingAndDeleting)->Unit(benchmark::kMillisecond)->Iterations(3);

// Escape: back to every row.
void BM_SearchCleared(benchmark::State& state) {
  auto& m = Search().model;
  for (auto _ : state) {
    state.PauseTiming();
    m.SetFilter(L"69");
    state.ResumeTiming();
    benchmark::DoNotOptimize(Keystroke(m, L""));
  }
}
BENCHMARK(BM_SearchCleared)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
