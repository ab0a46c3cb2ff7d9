/*
 * Converts a recording to Opus by decoding it block by block with the player's decoder, turning
 * each float sample into 16-bit PCM, and writing it through the Opus format's writer into a free
 * name beside the source. After the writer closes, the new file's measured length is compared with
 * the decoder's length, and only then is the store asked to point the record at the new file. From
 * the moment the writer opens, every exit except success goes through one lambda that closes the
 * writer and deletes the new file. The cancel flag is read before each block and once more after
 * the close.
 */
#include "history/Conversion.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "audio/common/Buffer.h"
#include "audio/format/RecordingFormat.h"
#include "audio/player/AudioDecoder.h"
#include "base/FsPath.h"

namespace tovik {
namespace {

// Frames per decoder read; both sample buffers hold this many frames times the channel count, so
// 16384 samples for stereo.
constexpr long kBlockFrames = 8192;

// A path whose existence cannot be checked (ec set) also counts as taken, so the name search only
// picks a name it saw to be free.
bool Exists(const std::wstring& path) {
  std::error_code ec;
  return std::filesystem::exists(PathFromWide(path), ec) || ec;
}

// Errors are ignored here: this only takes the new file away on a way out.
void Remove(const std::wstring& path) {
  std::error_code ec;
  std::filesystem::remove(PathFromWide(path), ec);
}

ConversionOutcome Failed(std::wstring error) {
  ConversionOutcome out;
  out.error = std::move(error);
  return out;
}

}  // namespace

std::wstring OpusNameBeside(const std::wstring& source, const std::function<bool(const std::wstring&)>& taken) {
  const size_t slash = source.find_last_of(L"\\/");
  const size_t dot = source.find_last_of(L'.');
  // The stem ends at the last dot only when that dot lies after the last separator; in
  // "C:\a.b\call" the dot belongs to a folder, so the whole path is the stem.
  const std::wstring stem = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash) ? source.substr(0, dot) : source;
  if (stem.empty()) return {};
  // Tries "call.opus", then "call (2).opus" and so on up to "call (999).opus"; past that the
  // result is empty.
  for (int n = 1; n < 1000; ++n) {
    const std::wstring name = stem + (n == 1 ? std::wstring() : L" (" + std::to_wstring(n) + L")") + L".opus";
    if (!taken(name)) return name;
  }
  return {};
}

ConversionOutcome ConvertRecordingToOpus(CRecordStore& store, const CRecordItem& record, int bitrateKbps,
                                         const std::atomic<bool>& cancel, const std::function<void(double)>& progress) {
  const RecordingFormat& opus = FormatOf(RecordingFormatId::Opus);
  // A source that is already in Opus is refused before any decoding.
  if (FormatOfFile(record.file) == &opus) return Failed(L"The recording is in Opus already.");
  OpenedDecoder opened = OpenAudioDecoder(record.file);
  if (!opened.decoder) return Failed(opened.error);
  IAudioDecoder& decoder = *opened.decoder;

  const std::wstring target = OpusNameBeside(record.file, Exists);
  if (target.empty()) return Failed(L"No free name for the new file beside the recording.");
  RecordingSettings settings;
  settings.format = RecordingFormatId::Opus;
  settings.bitrateKbps = bitrateKbps;
  settings.channelMode = decoder.Channels() == 1 ? 0 : 1;
  settings.tags.partner = record.name;
  std::unique_ptr<IRecordingWriter> writer = opus.makeWriter();
  writer->SetOpenFailureShown(false);
  if (!writer->Open(target, settings, decoder.Rate(), WriterOpenMode::Create))
    return Failed(L"The new file could not be made beside the recording.");

  // From here on, every way out but success takes the new file away.
  const auto abandon = [&](ConversionOutcome out) {
    // The writer is closed before the file is removed.
    writer->Close();
    Remove(target);
    return out;
  };
  const int channels = decoder.Channels();
  std::vector<float> decoded(static_cast<size_t>(kBlockFrames) * channels);
  std::vector<std::int16_t> pcm(decoded.size());
  std::int64_t done = 0;
  for (;;) {
    if (cancel.load()) {
      ConversionOutcome out;
      out.end = ConversionEnd::Cancelled;
      return abandon(out);
    }
    // Read gives the frames it read: below 0 is a decoding error and 0 is the end.
    const long got = decoder.Read(decoded.data(), kBlockFrames);
    if (got < 0) return abandon(Failed(L"The recording could not be decoded to its end."));
    if (got == 0) break;
    const size_t samples = static_cast<size_t>(got) * channels;
    // The clamp keeps full scale inside int16: -1.0 gives -32768, 1.0 is clamped to 32767/32768
    // and gives 32767, and 0.5 gives 16384.
    for (size_t i = 0; i < samples; ++i)
      pcm[i] = static_cast<std::int16_t>(std::lround(std::clamp(decoded[i], -1.0f, 32767.0f / 32768.0f) * 32768.0f));
    // The block's size is in bytes, two per sample.
    CBuffer block(pcm.data(), static_cast<std::int32_t>(samples * sizeof(std::int16_t)));
    if (!writer->Write(block)) return abandon(Failed(L"The new file could not be written (is the disk full?)."));
    done += got;
    // max keeps the divisor at 1 or more, so a decoder that reports no length causes no division
    // by zero.
    if (progress) progress(static_cast<double>(done) / static_cast<double>(std::max<std::int64_t>(1, decoder.Length())));
  }
  // A failed Close counts as a failed write.
  if (!writer->Close()) return abandon(Failed(L"The new file could not be written (is the disk full?)."));
  // Checked again after the close, so a cancel that arrives during the last block still leaves no
  // new file.
  if (cancel.load()) {
    ConversionOutcome out;
    out.end = ConversionEnd::Cancelled;
    return abandon(out);
  }
  // The new file must play as long as the old one did.
  const double oldSeconds = static_cast<double>(decoder.Length()) / decoder.Rate();
  // The written file is measured again; for an old length of 60.00 s, 60.04 s passes and 60.06 s
  // fails.
  const auto extent = opus.measure(PathFromWide(target));
  if (!extent || std::fabs(extent->seconds - oldSeconds) > kConversionLengthSlackSeconds)
    return abandon(Failed(L"The new file's length does not match the recording's."));

  ConversionOutcome out;
  // Unchanged means the store no longer holds the record, so the new file goes and the record is
  // left as it was.
  out.stored = store.SetFile(record, target);
  if (out.stored == StoreResult::Unchanged)
    return abandon(Failed(L"The recording is no longer in the history."));
  out.end = ConversionEnd::Converted;
  out.file = target;
  return out;
}

}  // namespace tovik
