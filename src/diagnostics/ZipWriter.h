#pragma once
// A zip archive of stored (uncompressed) entries, built in memory: enough for a report of a
// few megabytes that any unzip tool opens. Names are UTF-8 (flag bit 11); each entry carries
// its CRC-32. No entry or archive may pass 4 GB (no zip64), which a report never nears.
#include <cstdint>
#include <string>
#include <string_view>

namespace tovik {

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0);

class CZipWriter {
 public:
  // `dosTime`/`dosDate`: the entries' modification time in MS-DOS form.
  CZipWriter(std::uint16_t dosTime, std::uint16_t dosDate) : m_time(dosTime), m_date(dosDate) {}
  // False when the archive would pass the format's 4 GB or 65535 entries.
  bool Add(const std::string& nameUtf8, std::string_view data);
  // The whole archive; the writer is left empty.
  std::string Finish();

 private:
  std::string m_body;
  std::string m_directory;
  std::uint16_t m_entries = 0;
  std::uint16_t m_time, m_date;
};

// The MS-DOS time and date of a broken-down local time (years before 1980 become 1980).
void DosTimeOf(int year, int month, int day, int hour, int minute, int second, std::uint16_t& time,
               std::uint16_t& date);

}  // namespace tovik
