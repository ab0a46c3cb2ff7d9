/*
 * Builds the one table of recording formats: a row for MP3 and a row for Opus in Ogg. Each row
 * holds its bitrate list, a writer factory, measure and recover functions, and a growth rate. The
 * measure and recover functions wrap each format's own frame or page measurer and copy its result
 * into the common RecordingExtent. A file that cannot be opened or read gives nullopt. The lookups
 * by id, by file name and by bitrate index all search this table.
 */
#include "audio/format/RecordingFormat.h"

#include <cmath>
#include <fstream>

#include "audio/engine/Mp3File.h"
#include "audio/engine/Mp3Frames.h"
#include "audio/format/OpusFile.h"
#include "base/Text.h"

namespace tovik {

// std::lround rounds halves away from zero, so 2.5 seconds counts as 3.
std::int32_t RecordingExtent::WholeSeconds() const { return static_cast<std::int32_t>(std::lround(seconds)); }

namespace {

// ---- MP3 (LAME) ----
constexpr int kMp3Bitrates[] = {32, 64, 96, 128, 192, 256};

// The MP3 frame count becomes the format-neutral unit count; the other fields carry over
// unchanged.
RecordingExtent FromMp3(const Mp3Extent& m) {
  RecordingExtent e;
  e.units = m.frames;
  e.seconds = m.seconds;
  e.wholeBytes = m.wholeBytes;
  e.totalBytes = m.totalBytes;
  e.tornTail = m.tornTail;
  return e;
}

std::optional<RecordingExtent> MeasureMp3File(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return FromMp3(MeasureMp3(in));
}

std::optional<RecordingExtent> RecoverMp3File(const std::filesystem::path& file) {
  const auto m = MeasureAndTrimMp3File(file);
  if (!m) return std::nullopt;
  return FromMp3(*m);
}

// A constant bitrate: the file grows by exactly it.
std::uint64_t Mp3BytesPerSecond(const RecordingSettings& s) { return static_cast<std::uint64_t>(s.bitrateKbps) * 1000 / 8; }

// ---- Opus in Ogg (libopusenc) ----
std::optional<RecordingExtent> MeasureOpusFile(const std::filesystem::path& file) {
  const auto e = MeasureOggOpusFile(file);
  if (!e) return std::nullopt;
  return e->Extent();
}

std::optional<RecordingExtent> RecoverOpusFile(const std::filesystem::path& file) {
  const auto e = MeasureAndTrimOggOpusFile(file);
  if (!e) return std::nullopt;
  return e->Extent();
}

// Opus's rate varies around the one set, and the Ogg pages add their headers: up to 6 %
// more was measured (at 24 kbit/s), so 10 % is counted.
std::uint64_t OpusBytesPerSecond(const RecordingSettings& s) {
  // Multiplying before dividing keeps the integer math exact: 32 kbit/s gives 32*1000/8 = 4000,
  // then 4000*110/100 = 4400 bytes per second.
  return static_cast<std::uint64_t>(s.bitrateKbps) * 1000 / 8 * 110 / 100;
}

// MP3's default index 1 picks 64 kbit/s; Opus's picks 32 kbit/s from its own list.
const RecordingFormat kFormats[] = {
    {RecordingFormatId::Mp3, L"MP3", L".mp3", kMp3Bitrates, 1,
     [] { return std::unique_ptr<IRecordingWriter>(new CMp3File); }, MeasureMp3File, RecoverMp3File, Mp3BytesPerSecond},
    {RecordingFormatId::Opus, L"Opus", L".opus", COpusFile::kBitrates, COpusFile::kDefaultBitrateIndex,
     [] { return std::unique_ptr<IRecordingWriter>(new COpusFile); }, MeasureOpusFile, RecoverOpusFile,
     OpusBytesPerSecond},
};

}  // namespace

std::span<const RecordingFormat> RecordingFormats() { return kFormats; }

const RecordingFormat& FormatOf(RecordingFormatId id) {
  for (const RecordingFormat& f : kFormats)
    if (f.id == id) return f;
  // An id the table lacks falls back to the first row, MP3.
  return kFormats[0];
}

const RecordingFormat* FormatOfFile(const std::wstring& file) {
  const std::wstring folded = FoldCase(file);
  for (const RecordingFormat& f : kFormats) {
    const std::wstring ext = f.extension;
    // The size must be strictly larger, so a bare ".mp3" matches nothing; the folded name is
    // compared with extensions stored in lower case.
    if (folded.size() > ext.size() && folded.compare(folded.size() - ext.size(), ext.size(), ext) == 0) return &f;
  }
  return nullptr;
}

int BitrateOf(const RecordingFormat& format, int index) {
  if (index >= 0 && static_cast<std::size_t>(index) < format.bitrates.size()) return format.bitrates[static_cast<std::size_t>(index)];
  // A negative or too large index, such as 9 for Opus's four rates, gives the format's default.
  return format.bitrates[static_cast<std::size_t>(format.defaultBitrateIndex)];
}

}  // namespace tovik
