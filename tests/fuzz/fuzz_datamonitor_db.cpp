// Feeds arbitrary bytes to the data-folder monitor's database reader as Skype's database
// file, after a read of a sound database has recorded a counter, so the entry query and
// the marker and partner rules run on whatever the file yields. The same bytes are also
// read as an entry's text and, cut short, as a file name. No crash, no leak.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/Text.h"
#include "fuzz_folder.h"
#include "presence/DatabaseReader.h"

namespace {

const std::filesystem::path& FuzzFolder() {
  static const std::filesystem::path folder = tovik_fuzz::FuzzFolder("datamonitor-db");
  return folder;
}

// A database as the edition writes it, with one entry: its counter is 1.
const std::string& Baseline() {
  static const std::string path = [] {
    const std::filesystem::path p = FuzzFolder() / "baseline.db";
    std::filesystem::remove(p);
    sqlite3* db = nullptr;
    sqlite3_open(p.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE messages (id INTEGER PRIMARY KEY, messagetype TEXT, content TEXT);"
                 "INSERT INTO messages (messagetype, content) VALUES ('Text', 'hello');",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return p.string();
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tovik::EditionValues edition = tovik::Edition();
  const std::filesystem::path file = FuzzFolder() / "main.db";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  tovik::CDatabaseCallReader reader(edition);
  reader.Read(Baseline());
  reader.Read(file.string());
  reader.Read(file.string());

  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::wstring text = tovik::Utf8ToWide(bytes);
  tovik::MarkerIn(text, edition);
  tovik::PartnerIn(text, edition);

  // A name of any length inside the fuzz folder: read-only opens create nothing.
  std::string name = bytes.substr(0, 300);
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  reader.Read((FuzzFolder() / "x").string() + name);
  return 0;
}
