#pragma once
// The file formats a recording can be written in, as one table. Each row knows its file's
// extension, its settings, how to make a writer, how to measure a file of its own and how
// to recover one a crash cut off mid-write, and how fast its files grow. The engines, the
// receiver, the journal's recovery and the controller go through the table only, so a new
// format is one file of its own and one row in RecordingFormat.cpp.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "audio/engine/WriteToFile.h"

namespace tovik {

enum class RecordingFormatId : int { Mp3 = 0, Opus = 1 };

// What the file says about the recording, where the format has room for it (Opus tags).
struct RecordingTags {
  std::wstring partner;
  std::wstring program;    // the call's program: "Skype", or another program's name
  std::wstring startTime;  // ISO 8601, local time with its offset
};

struct RecordingSettings {
  RecordingFormatId format = RecordingFormatId::Mp3;
  int bitrateKbps = 64;
  int outputRate = 32000;  // MP3 only: Opus always codes at 48 kHz
  int channelMode = 1;     // 0 mono, 1 stereo, 2 joint stereo
  RecordingTags tags;
};

// MP3 at the given output rate, bitrate and channel mode (the tests' and tools' shorthand).
inline RecordingSettings Mp3Settings(int outputRate, int bitrateKbps, int channelMode) {
  RecordingSettings s;
  s.outputRate = outputRate;
  s.bitrateKbps = bitrateKbps;
  s.channelMode = channelMode;
  return s;
}

enum class WriterOpenMode {
  Create,  // a new file; a name that is taken fails and its file stays whole
  Append,  // the recording the file holds goes on behind it (the device path taking over)
};

// Interleaved 16-bit PCM in, a file of the format out. Writes reach the file in whole units
// of the format (MP3 frames, Ogg pages), so a file cut by a crash or a full disk ends in
// whole ones, or in one torn unit that recovery cuts off.
class IRecordingWriter : public IWriteToFile {
 public:
  // `inputRate`: the PCM's rate. False when the file cannot be opened (the system's code in
  // OpenError) or the settings are not the format's.
  virtual bool Open(const std::wstring& path, const RecordingSettings& settings, int inputRate,
                    WriterOpenMode mode = WriterOpenMode::Create) = 0;
  virtual std::uint32_t OpenError() const = 0;
  // False: a failed open is not shown to the user but kept in OpenError.
  virtual void SetOpenFailureShown(bool shown) = 0;
  virtual bool IsOpen() const = 0;
  // Interleaved channels Write expects: 1 or 2.
  virtual int Channels() const = 0;
};

// What a file of a format holds, measured without decoding.
struct RecordingExtent {
  std::uint64_t units = 0;  // whole frames or pages that carry audio
  double seconds = 0;       // playing time of the whole units
  std::uint64_t wholeBytes = 0;
  std::uint64_t totalBytes = 0;
  bool tornTail = false;    // the bytes after the last whole unit are a unit that never finished

  // Whole seconds, rounded to the nearest.
  std::int32_t WholeSeconds() const;
};

struct RecordingFormat {
  RecordingFormatId id;
  const wchar_t* name;       // as the options show it
  const wchar_t* extension;  // with its dot, lower case
  std::span<const int> bitrates;  // kbit/s the options offer
  int defaultBitrateIndex;
  std::unique_ptr<IRecordingWriter> (*makeWriter)();
  // Nothing when the file cannot be read.
  std::optional<RecordingExtent> (*measure)(const std::filesystem::path& file);
  // Measures, and cuts a torn last unit off behind whole ones.
  std::optional<RecordingExtent> (*recover)(const std::filesystem::path& file);
  // How fast a recording grows on disk, for the free-space warning.
  std::uint64_t (*bytesPerSecond)(const RecordingSettings& settings);
};

std::span<const RecordingFormat> RecordingFormats();
// The row of `id`; MP3's for an id the table lacks.
const RecordingFormat& FormatOf(RecordingFormatId id);
// The row whose extension the file name ends in (any case); null when none does.
const RecordingFormat* FormatOfFile(const std::wstring& file);
// The bitrate the options' index selects, the format's default outside its list.
int BitrateOf(const RecordingFormat& format, int index);

}  // namespace tovik
