#pragma once
// The MP3 writer: encodes 16-bit PCM with LAME (constant bitrate, no VBR header, no ID3
// tag, bit reservoir off) and writes the bare MP3 stream to a file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/format/RecordingFormat.h"
#include "audio/format/UnitFile.h"

struct lame_global_struct;

namespace tovik {

inline const wchar_t* const kCreateMp3FailedCaption = L"Tovik Skype Recorder Create Mp3 File Failed!";

// The box for a file that could not be opened: the system's own text for `error`; without
// one there is nothing to show.
void ShowCreateMp3Failed(std::uint32_t error);

class CMp3File final : public IRecordingWriter {
 public:
  enum ChannelMode { kMono = 0, kStereo = 1, kJointStereo = 2 };

  CMp3File() = default;
  ~CMp3File() override;
  CMp3File(const CMp3File&) = delete;
  CMp3File& operator=(const CMp3File&) = delete;

  // Create makes a new file and fails when the name is taken (nothing there is touched);
  // Append keeps what the file holds and adds frames behind it (MP3
  // frames concatenate, so a recording another writer began goes on in the same file).
  using OpenMode = WriterOpenMode;

  // Opens `path` and sets up the encoder. A file that cannot be opened is reported through
  // the message box port with the system's error text. An open writer is closed first.
  // `path` may be null (returns false).
  bool Open(const wchar_t* path, int outputRate, int bitrateKbps, int inputRate, int channelMode,
            OpenMode openMode = OpenMode::Create);
  bool Open(const std::wstring& path, int outputRate, int bitrateKbps, int inputRate, int channelMode,
            OpenMode openMode = OpenMode::Create) {
    return Open(path.c_str(), outputRate, bitrateKbps, inputRate, channelMode, openMode);
  }
  bool Open(const std::wstring& path, const RecordingSettings& settings, int inputRate, WriterOpenMode mode) override {
    return Open(path.c_str(), settings.outputRate, settings.bitrateKbps, inputRate, settings.channelMode, mode);
  }

  // Block of interleaved samples (two channels unless mono); a trailing odd byte is ignored.
  // Once the file has refused bytes (a full disk) the file is cut back to the last whole MP3
  // frame that reached it and every later Write fails, so nothing follows a gap.
  bool Write(const CBuffer& block) override;
  // Flushes the encoder and closes the file; a closed writer returns true at once. After a
  // failed write the encoder's tail is not appended and Close returns false.
  bool Close() override;
  std::uint32_t WriteFailure() const override { return m_file.WriteFailure(); }

  // False: a failed open is not shown but kept in OpenError, for an owner that must report
  // it later (one that opens under a lock: a box's message loop re-enters the program).
  void SetOpenFailureShown(bool shown) override { m_showOpenFailure = shown; }
  std::uint32_t OpenError() const override { return m_openError; }

  bool IsOpen() const override { return !m_closed; }
  int Channels() const override { return m_channels; }

 private:
  bool m_showOpenFailure = true;
  std::uint32_t m_openError = 0;
  bool EnsureCapacity(std::size_t samplesPerChannel);
  void Release();

  // Every piece LAME hands out ends on a frame boundary, so the file only ever grows by
  // whole frames and a failed write can be cut back cleanly.
  CUnitFile m_file;
  lame_global_struct* m_stream = nullptr;
  std::vector<unsigned char> m_output;
  std::vector<short> m_aligned;  // copy of a block whose data is not 2-byte aligned
  int m_channels = 1;
  bool m_closed = true;
};

}  // namespace tovik
