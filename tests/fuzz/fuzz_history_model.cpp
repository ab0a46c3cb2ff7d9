// Feeds the history window's model with arbitrary records (any type, duration, name, time
// text, file) and arbitrary operations on them: insert during and after the start-up fill,
// find, mark seen, remove, and every text the window paints. The totals must always match
// what the model holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "fuzz_input.h"
#include "history/HistoryTree.h"
#include "history/RecordStore.h"

namespace {

using namespace tovik;

// A fixed zone, so a run does not depend on the machine's; some moments cannot be converted.
std::optional<LocalTime> FuzzLocalTime(std::int64_t t) {
  // Moments outside this span give no local time, so the model also meets conversions that fail.
  if (t < -62135596800LL || t > 253402300799LL) return std::nullopt;
  // Truncating division is pushed down for negative moments: t = -1 gives days = -86400 / 86400 =
  // -1 and secs = -1 + 86400 = 86399, so hour 23, minute 59, second 59.
  const std::int64_t days = (t >= 0 ? t : t - 86399) / 86400;
  const std::int64_t secs = t - days * 86400;
  LocalTime lt;
  // The date fields only need to stay in range; adding the modulus before taking it again keeps
  // negative days valid, e.g. days = -1 gives month 12.
  lt.year = 1970 + static_cast<int>(days / 365);
  lt.month = static_cast<int>((days % 12 + 12) % 12) + 1;
  lt.day = static_cast<int>((days % 28 + 28) % 28) + 1;
  lt.hour = static_cast<int>(secs / 3600);
  lt.minute = static_cast<int>(secs / 60 % 60);
  lt.second = static_cast<int>(secs % 60);
  return lt;
}

// Fields are taken in this fixed order; past the input's end they come out 0 or empty, so a short
// input still gives a record.
CRecordItem TakeRecord(tovik_fuzz::Input& in) {
  CRecordItem r;
  r.type = in.Take<std::int32_t>();
  r.isNew = (in.Take<std::uint8_t>() & 1) != 0;
  r.duration = in.Take<std::int32_t>();
  r.name = in.Text();
  r.time = in.Text();
  r.file = in.Text();
  r.note = in.Text();
  return r;
}

// Counts every recording under every day, aborting if a day has the wrong kind, an id has no
// record, or an id points back to another day, then compares the counts with the model's own
// totals.
void CheckTotals(const CHistoryTreeModel& tree) {
  int total = 0, fresh = 0;
  for (const auto day : tree.Days()) {
    if (tree.KindOf(day) != CHistoryTreeModel::Kind::Day) std::abort();
    for (const auto id : tree.RecordingsOf(day)) {
      const CRecordItem* rec = tree.Record(id);
      if (!rec || tree.DayOf(id) != day) std::abort();
      ++total;
      if (rec->isNew) ++fresh;
    }
  }
  const auto totals = tree.GetTotals();
  if (totals.total != total || totals.fresh != fresh) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tovik_fuzz::Input in(data, size);
  const std::int64_t now = in.Take<std::int64_t>();
  CHistoryTreeModel tree(now, FuzzLocalTime, [](const std::wstring& names) { return names + L" (full)"; });
  std::vector<CHistoryTreeModel::ItemId> ids;
  tree.BeginFill();
  bool filling = true;
  while (!in.Empty()) {
    // Three of eight opcodes insert, so records build up faster than they are removed.
    switch (in.Take<std::uint8_t>() % 8) {
      case 0: case 1: case 2: {
        const auto inserted = tree.InsertRecord(TakeRecord(in));
        // Ids stay listed after removal, so removing or marking an id that is already gone is
        // exercised too.
        if (inserted.recording) ids.push_back(inserted.recording);
        break;
      }
      case 3:
        if (filling) tree.EndFill();
        filling = false;
        break;
      case 4:
        // The index wraps, e.g. 5 ids and 7 pick ids[2].
        if (!ids.empty()) tree.RemoveRecording(ids[in.Take<std::uint16_t>() % ids.size()]);
        break;
      case 5:
        if (!ids.empty()) tree.MarkSeen(ids[in.Take<std::uint16_t>() % ids.size()]);
        break;
      case 6: {
        const CRecordItem probe = TakeRecord(in);
        if (const auto id = tree.Find(probe.name, probe.time)) {
          const CRecordItem* rec = tree.Record(id);
          if (!rec || rec->name != probe.name || rec->time != probe.time) std::abort();
        }
        break;
      }
      default:
        tree.TopText();
        tree.BadgeText();
        for (const auto day : tree.Days()) {
          tree.DayText(day, now);
          for (const auto id : tree.RecordingsOf(day)) {
            const CRecordItem& rec = *tree.Record(id);
            tree.PartnerText(rec);
            tree.StartTimeText(rec);
            CHistoryTreeModel::DurationText(rec.duration);
          }
        }
        break;
    }
    // Totals are checked only once the fill has ended.
    if (!filling) CheckTotals(tree);
  }
  // An input that ends mid-fill still closes it, so the last check always runs.
  if (filling) tree.EndFill();
  CheckTotals(tree);
  return 0;
}
