#pragma once
// Converting a recording to Opus in Ogg, off the window's thread: the old file is decoded
// (the player's decoders) and written through the Opus format's writer into a new file
// beside it; the new file's length is measured and must match the old one's. Only then does
// the record name the new file. A conversion that is cancelled or fails leaves no new file,
// and the old file and its record as they were. The old file's way to the recycle bin is the
// caller's, under the own-recordings rules.
#include <atomic>
#include <functional>
#include <string>

#include "history/RecordStore.h"

namespace tovik {

enum class ConversionEnd { Converted, Cancelled, Failed };

struct ConversionOutcome {
  ConversionEnd end = ConversionEnd::Failed;
  std::wstring file;   // the new file, when converted
  std::wstring error;  // why not, in words for the user, when failed
  StoreResult stored = StoreResult::Unchanged;  // what the record's change did, when converted
};

// The new file's name: the old one's with ".opus" for its extension; when that is taken,
// " (2)", " (3)" ... before it. Empty when no free name is found.
std::wstring OpusNameBeside(const std::wstring& source, const std::function<bool(const std::wstring&)>& taken);

// How close the new file's length must come to the old one's.
constexpr double kConversionLengthSlackSeconds = 0.05;

// Converts the recording of `record` at `bitrateKbps`, reporting the share done (0 to 1) as
// it goes; `cancel` is read between blocks. Converted: the store's record names the new file
// (`stored` tells whether the history file holds it).
ConversionOutcome ConvertRecordingToOpus(CRecordStore& store, const CRecordItem& record, int bitrateKbps,
                                         const std::atomic<bool>& cancel,
                                         const std::function<void(double)>& progress = {});

}  // namespace tovik
