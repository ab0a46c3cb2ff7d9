/*
 * Builds a zip archive of stored entries entirely in memory. Add appends each entry's local header
 * and data to the body, and its central-directory record to a separate string. Finish joins the
 * body, the directory and the end record into one string and empties the writer. Every entry is
 * stamped with the one DOS time and date given at construction, which DosTimeOf can produce from
 * calendar fields. Crc32 fills its lookup table once, on its first call.
 */
#include "diagnostics/ZipWriter.h"

#include <array>
#include <limits>

namespace tovik {

namespace {
// Each entry is the CRC of one byte value, found by eight shift-and-xor steps, so Crc32 needs only
// one lookup per byte.
std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

// Appends the value low byte first, as zip fields are stored; bits above the 16th are dropped. For
// example, 0x1234 appends 0x34 and then 0x12.
void Put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

constexpr std::uint16_t kVersion = 20;       // 2.0: stored entries and folders
constexpr std::uint16_t kUtf8Names = 0x0800;  // general purpose bit 11
}  // namespace

// Because the value is inverted on entry and again on exit, data can be fed in pieces: Crc32(b,
// Crc32(a)) equals the CRC of a followed by b.
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc) {
  static const std::array<std::uint32_t, 256> table = MakeCrcTable();
  crc = ~crc;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void DosTimeOf(int year, int month, int day, int hour, int minute, int second, std::uint16_t& time,
               std::uint16_t& date) {
  // Before 1980 the whole stamp becomes 1980-01-01 00:00:00, the earliest the format holds; after
  // 2107 only the year is clamped, since the year offset has 7 bits. For example, 2024-03-05
  // 14:30:59 gives time 14<<11 | 30<<5 | 29 = 29661 and date 44<<9 | 3<<5 | 5 = 22629, and seconds
  // keep a two-second step.
  if (year < 1980) year = 1980, month = 1, day = 1, hour = minute = second = 0;
  if (year > 2107) year = 2107;
  time = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  date = static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

bool CZipWriter::Add(const std::string& nameUtf8, std::string_view data) {
  constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
  // Both checks return before anything is appended, so a refused entry leaves the writer
  // unchanged. The size sum counts this entry's 30-byte local header, its name and its data, the
  // directory grown by a 46-byte record and the name, and the 22-byte end record, so every offset
  // written stays within 32 bits.
  if (m_entries == std::numeric_limits<std::uint16_t>::max() || nameUtf8.size() > 0xFFFF) return false;
  if (m_body.size() + data.size() + nameUtf8.size() + 30 + m_directory.size() + 46 + nameUtf8.size() + 22 > kLimit)
    return false;
  const std::uint32_t crc = Crc32(data);
  // Taken before the local header is appended, so the directory points at that header's first
  // byte.
  const std::uint32_t offset = static_cast<std::uint32_t>(m_body.size());
  const std::uint32_t size = static_cast<std::uint32_t>(data.size());

  Put32(m_body, 0x04034B50);
  Put16(m_body, kVersion);
  Put16(m_body, kUtf8Names);
  Put16(m_body, 0);  // stored
  Put16(m_body, m_time);
  Put16(m_body, m_date);
  Put32(m_body, crc);
  Put32(m_body, size);
  // The compressed and uncompressed sizes are equal because the data is stored as it is.
  Put32(m_body, size);
  Put16(m_body, static_cast<std::uint32_t>(nameUtf8.size()));
  Put16(m_body, 0);
  m_body += nameUtf8;
  m_body.append(data.data(), data.size());

  // The central record repeats the local fields and adds version made by, attributes and the local
  // header's offset.
  Put32(m_directory, 0x02014B50);
  Put16(m_directory, kVersion);
  Put16(m_directory, kVersion);
  Put16(m_directory, kUtf8Names);
  Put16(m_directory, 0);
  Put16(m_directory, m_time);
  Put16(m_directory, m_date);
  Put32(m_directory, crc);
  Put32(m_directory, size);
  Put32(m_directory, size);
  Put16(m_directory, static_cast<std::uint32_t>(nameUtf8.size()));
  Put16(m_directory, 0);  // extra
  Put16(m_directory, 0);  // comment
  Put16(m_directory, 0);  // disk
  Put16(m_directory, 0);  // internal attributes
  Put32(m_directory, 0);  // external attributes
  Put32(m_directory, offset);
  m_directory += nameUtf8;
  ++m_entries;
  return true;
}

std::string CZipWriter::Finish() {
  std::string out = std::move(m_body);
  // The directory starts right after the last entry's data. The end record holds this offset, the
  // entry count twice (this disk and total), the directory's size and a zero comment length.
  const std::uint32_t directoryAt = static_cast<std::uint32_t>(out.size());
  out += m_directory;
  Put32(out, 0x06054B50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, m_entries);
  Put16(out, m_entries);
  Put32(out, static_cast<std::uint32_t>(m_directory.size()));
  Put32(out, directoryAt);
  Put16(out, 0);
  // The body was moved out, so it is cleared to leave a definite empty state, ready for a new
  // archive with the same time stamp.
  m_body.clear();
  m_directory.clear();
  m_entries = 0;
  return out;
}

}  // namespace tovik
