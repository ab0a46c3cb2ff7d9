// The journals a start reads besides the last run's: the kept ones (recordings whose folder
// was away) and the records a run could not save into "record.xml". Arbitrary bytes as
// both files; the recordings they name are put inside this target's folder (a journal may
// name any path, and its measure cuts a torn tail off the file). Entering them must not
// crash, must enter each recording once (a second start finds nothing new), and a second
// Open of the store must find every record the first one entered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/Text.h"
#include "fuzz_folder.h"
#include "history/RecordStore.h"
#include "history/RecordingJournal.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Folder() {
  static const fs::path folder = tovik_fuzz::FuzzFolder("kept_journals");
  return folder;
}

std::wstring Wide(const fs::path& p) {
  const std::u8string u8 = p.u8string();
  return tovik::Utf8ToWide(std::string(u8.begin(), u8.end()));
}

void Write(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every "file=" line names one of four recordings here: one holding the input's last part,
// one missing, one in a folder that is not there, one empty.
std::string Confined(std::string_view text) {
  static const std::string kFiles[] = {
      tovik::WideToUtf8(Wide(Folder() / "f0.mp3")),
      tovik::WideToUtf8(Wide(Folder() / "f1.mp3")),
      tovik::WideToUtf8(Wide(Folder() / "away" / "f2.mp3")),
      tovik::WideToUtf8(Wide(Folder() / "f3.mp3")),
  };
  std::string out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.substr(0, 5) == "file=") out += "file=" + kFiles[line.size() % 4];
    else out += line;
    if (end != std::string_view::npos) out += '\n';
  }
  return out;
}

int Count(const fs::path& file) {
  tovik::CRecordStore store([] { return std::int64_t{1552645925}; });
  store.Open(Wide(file));
  return store.GetCount();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Folder(), ec)) fs::remove_all(entry.path(), ec);
  // kept journals \0 unsaved records \0 the first recording's bytes
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t a = in.find('\0');
  const std::string_view kept = in.substr(0, a);
  std::string_view rest = a == std::string_view::npos ? std::string_view() : in.substr(a + 1);
  const std::size_t b = rest.find('\0');
  const std::string_view unsaved = rest.substr(0, b);
  const std::string_view audio = b == std::string_view::npos ? std::string_view() : rest.substr(b + 1);

  const fs::path history = Folder() / "record.xml";
  Write(Folder() / "record.journal.kept", Confined(kept));
  Write(Folder() / "record.xml.unsaved", Confined(unsaved));
  Write(Folder() / "f0.mp3", audio);
  Write(Folder() / "f3.mp3", "");

  tovik::CRecordingJournal journal(Wide(Folder()));
  int entered = 0;
  {
    tovik::CRecordStore store([] { return std::int64_t{1552645925}; });
    store.Open(Wide(history));
    entered = store.GetCount();
    const tovik::RecoveryReport first = tovik::RecoverRecording(journal, store);
    if (first.recovered < 0 || first.kept < 0) std::abort();
    // A second start in the same state enters nothing again.
    const tovik::RecoveryReport second = tovik::RecoverRecording(journal, store);
    if (second.recovered != 0) std::abort();
    entered = store.GetCount();
    store.SaveUnsaved();
  }
  // What the first start entered is in the file: a second start reads every record back.
  if (Count(history) != entered) std::abort();
  return 0;
}
