// What the start-up reads after a killed run: arbitrary bytes as the recording journal and
// as the MP3 it names. The journal must read back what it wrote; the measure of the MP3 must
// stay inside the file and call only a short tail torn.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "audio/engine/Mp3Frames.h"
#include "history/RecordingJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tovik::CRecordItem read =
      tovik::CRecordingJournal::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  const tovik::CRecordItem again = tovik::CRecordingJournal::Parse(tovik::CRecordingJournal::Format(read));
  if (again.file != read.file || again.name != read.name || again.time != read.time || again.type != read.type)
    std::abort();

  const tovik::Mp3Extent e = tovik::MeasureMp3(data, size);
  if (e.totalBytes != size || e.wholeBytes > e.totalBytes) std::abort();
  if ((e.frames == 0) != (e.seconds == 0) || (e.frames == 0) != (e.sampleRate == 0)) std::abort();
  if (e.tornTail && e.totalBytes - e.wholeBytes >= tovik::kLargestMp3Frame) std::abort();
  if (e.WholeSeconds() < 0) std::abort();
  return 0;
}
