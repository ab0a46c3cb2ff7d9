#include "audio/format/OpusFile.h"

#include <opus/opusenc.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "audio/engine/Mp3File.h"
#include "base/FsPath.h"
#include "base/LastError.h"
#include "base/Text.h"

namespace tovik {
namespace {

// Complexity 5 of the Opus encoder, by bench_formats on a two-voice call at 32 kbit/s: it
// costs about a third of complexity 10 (9.0 against 29.0 ms a second of audio) and kept the
// sides 44 dB apart where 8 and 10 kept 13.5 dB (their stereo decisions fold more of one
// side into the other); below 5 the sides stayed about 30 dB apart.
constexpr int kComplexity = 5;
constexpr int kDecisionDelay = 4800;  // 100 ms at 48 kHz

void AddTag(OggOpusComments* comments, const char* tag, const std::wstring& value) {
  if (!value.empty()) ope_comments_add(comments, tag, WideToUtf8(value).c_str());
}

}  // namespace

int COpusFile::Complexity() { return kComplexity; }

COpusFile::~COpusFile() { Close(); }

bool COpusFile::Open(const std::wstring& path, const RecordingSettings& settings, int inputRate, WriterOpenMode mode) {
  Close();
  m_openError = 0;
  if (path.empty() || settings.bitrateKbps <= 0 || inputRate <= 0) return false;
  // A link appended behind the file's last one needs a serial number of its own.
  std::uint32_t serial = 0x546f766b;  // "Tovk"
  if (mode == WriterOpenMode::Append) {
    if (const auto before = MeasureOggOpusFile(PathFromWide(path)); before && before->links > 0)
      serial = before->lastSerial + 1;
  }
  if (!m_file.Open(path, mode)) {
    m_openError = m_file.Error();
    if (m_showOpenFailure) ShowCreateMp3Failed(m_openError);
    return false;
  }
  m_channels = settings.channelMode == 0 ? 1 : 2;

  OggOpusComments* comments = ope_comments_create();
  if (comments == nullptr) {
    m_file.Abandon();
    return false;
  }
  AddTag(comments, "TITLE", settings.tags.partner.empty() ? std::wstring() : L"Call with " + settings.tags.partner);
  AddTag(comments, "PARTNER", settings.tags.partner);
  AddTag(comments, "PROGRAM", settings.tags.program);
  AddTag(comments, "DATE", settings.tags.startTime);
  int error = OPE_OK;
  m_encoder = ope_encoder_create_pull(comments, inputRate, m_channels, 0, &error);
  ope_comments_destroy(comments);
  bool ok = m_encoder != nullptr && error == OPE_OK;
  if (ok) {
    ok = ope_encoder_ctl(m_encoder, OPUS_SET_BITRATE(settings.bitrateKbps * 1000)) == OPE_OK &&
         ope_encoder_ctl(m_encoder, OPUS_SET_COMPLEXITY(kComplexity)) == OPE_OK &&
         ope_encoder_ctl(m_encoder, OPE_SET_MUXING_DELAY(kMaxPageDelay)) == OPE_OK &&
         // libopusenc would hold two seconds of packets back by default (for decisions a
         // recording never asks of it), and a crash would lose them.
         ope_encoder_ctl(m_encoder, OPE_SET_DECISION_DELAY(kDecisionDelay)) == OPE_OK &&
         ope_encoder_ctl(m_encoder, OPE_SET_SERIALNO(static_cast<opus_int32>(serial))) == OPE_OK;
    // The two sides are the two channels: at low rates Opus would otherwise mix them into one.
    if (ok && m_channels == 2) ok = ope_encoder_ctl(m_encoder, OPUS_SET_FORCE_CHANNELS(2)) == OPE_OK;
    // The headers first, so even a recording cut in its first second is a file of the format.
    ok = ok && ope_encoder_flush_header(m_encoder) == OPE_OK && PutPages(true);
  }
  if (!ok) {
    m_file.Fail(kErrorEncode, 0);
    Release();
    return false;
  }
  return true;
}

bool COpusFile::PutPages(bool flush) {
  unsigned char* page = nullptr;
  opus_int32 length = 0;
  bool ok = true;
  bool put = false;
  // Each page is whole: the file grows by whole pages only.
  while (ope_encoder_get_page(m_encoder, &page, &length, flush ? 1 : 0)) {
    if (ok) ok = m_file.Put(page, static_cast<std::size_t>(length));
    put = true;
  }
  // A page already holds up to a second of the call: it goes to the disk at once rather
  // than waiting for a chunk's worth, so a crash costs about a second, as with MP3.
  return ok && (!put || m_file.Flush());
}

bool COpusFile::Write(const CBuffer& block) {
  if (m_encoder == nullptr) {
    SetLastErrorCode(kErrorWriterClosed);
    return false;
  }
  if (m_file.Broken()) {
    SetLastErrorCode(kErrorShortWrite);
    return false;
  }
  const std::size_t samples = block.Data() == nullptr || block.Size() <= 0 ? 0 : static_cast<std::size_t>(block.Size()) / 2;
  const std::size_t perChannel = samples / static_cast<std::size_t>(m_channels);
  if (perChannel == 0) return true;
  const auto* pcm = reinterpret_cast<const opus_int16*>(block.Data());
  if (reinterpret_cast<std::uintptr_t>(block.Data()) % alignof(opus_int16) != 0) {
    if (m_aligned.size() < samples) m_aligned.resize(samples);
    std::memcpy(m_aligned.data(), block.Data(), samples * sizeof(opus_int16));
    pcm = m_aligned.data();
  }
  if (ope_encoder_write(m_encoder, pcm, static_cast<int>(perChannel)) != OPE_OK) {
    m_file.Fail(kErrorEncode, 0);
    return false;
  }
  return PutPages(false);
}

bool COpusFile::Close() {
  if (m_encoder == nullptr) return true;
  // After a failed write the file ends at its last whole page; the rest would follow a gap.
  bool ok = !m_file.Broken();
  if (ok) ok = ope_encoder_drain(m_encoder) == OPE_OK && PutPages(true);
  if (!m_file.Close()) ok = false;
  Release();
  return ok;
}

void COpusFile::Release() {
  if (m_encoder != nullptr) ope_encoder_destroy(m_encoder);
  m_encoder = nullptr;
  m_file.Abandon();
}

// ---- measuring by pages ----------------------------------------------------------------

namespace {

const std::array<std::uint32_t, 256>& CrcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  return table;
}

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}

constexpr std::size_t kPageHeader = 27;

// The length of the whole page at `p` when it is one (capture pattern, version, checksum);
// 0 otherwise, and `begun` says whether the bytes start like a page the data ends inside.
std::size_t WholePage(const std::uint8_t* p, std::size_t left, bool& begun) {
  static constexpr char kCapture[] = "OggS";
  const std::size_t compare = std::min<std::size_t>(left, 4);
  begun = compare > 0 && std::memcmp(p, kCapture, compare) == 0;
  if (!begun || left < kPageHeader) return 0;
  if (p[4] != 0) {
    begun = false;
    return 0;
  }
  const std::size_t segments = p[26];
  if (left < kPageHeader + segments) return 0;
  std::size_t body = 0;
  for (std::size_t i = 0; i < segments; ++i) body += p[kPageHeader + i];
  const std::size_t length = kPageHeader + segments + body;
  if (left < length) return 0;
  const auto& table = CrcTable();
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t byte = (i >= 22 && i < 26) ? 0 : p[i];
    crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xff];
  }
  if (crc != Le32(p + 22)) {
    // Whole in length but not as written: a crash left other bytes there.
    begun = true;
    return 0;
  }
  return length;
}

}  // namespace

RecordingExtent OggOpusExtent::Extent() const {
  RecordingExtent e;
  e.units = audioPages;
  e.seconds = static_cast<double>(samples48k) / 48000.0;
  e.wholeBytes = wholeBytes;
  e.totalBytes = totalBytes;
  e.tornTail = tornTail;
  return e;
}

OggOpusExtent MeasureOggOpus(const std::uint8_t* data, std::size_t size) {
  OggOpusExtent e;
  e.totalBytes = size;
  struct Link {
    std::uint32_t serial = 0;
    std::int64_t preSkip = 0;
    std::uint64_t samples = 0;  // of its last whole page
    bool opus = false;
  };
  Link link;
  bool haveLink = false;
  auto closeLink = [&] {
    if (haveLink && link.opus) e.samples48k += link.samples;
  };
  std::size_t pos = 0;
  bool begun = false;
  while (pos < size) {
    const std::size_t length = WholePage(data + pos, size - pos, begun);
    if (length == 0) break;
    const std::uint8_t* page = data + pos;
    const std::uint32_t serial = Le32(page + 14);
    const bool bos = (page[5] & 0x02) != 0;
    std::uint64_t granuleBits = 0;
    for (int i = 7; i >= 0; --i) granuleBits = granuleBits << 8 | page[6 + i];
    const auto granule = static_cast<std::int64_t>(granuleBits);
    const std::uint8_t* body = page + kPageHeader + page[26];
    const std::size_t bodyBytes = length - kPageHeader - page[26];
    if (bos) {
      closeLink();
      link = Link{};
      link.serial = serial;
      haveLink = true;
      ++e.links;
      e.lastSerial = serial;
      if (bodyBytes >= 19 && std::memcmp(body, "OpusHead", 8) == 0) {
        link.opus = true;
        link.preSkip = static_cast<std::int64_t>(body[10] | body[11] << 8);
        if (e.links == 1) {
          e.channels = body[9];
          e.inputRate = static_cast<int>(Le32(body + 12));
        }
      }
    } else if (haveLink && serial == link.serial && granule != -1 && granule > link.preSkip) {
      link.samples = static_cast<std::uint64_t>(granule - link.preSkip);
      ++e.audioPages;
    }
    ++e.pages;
    pos += length;
    e.wholeBytes = pos;
  }
  closeLink();
  e.tornTail = e.wholeBytes < size && begun;
  return e;
}

namespace {
std::optional<std::vector<std::uint8_t>> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}
}  // namespace

std::optional<OggOpusExtent> MeasureOggOpusFile(const std::filesystem::path& file) {
  const auto bytes = ReadBytes(file);
  if (!bytes) return std::nullopt;
  return MeasureOggOpus(bytes->data(), bytes->size());
}

std::optional<OggOpusExtent> MeasureAndTrimOggOpusFile(const std::filesystem::path& file) {
  std::optional<OggOpusExtent> e = MeasureOggOpusFile(file);
  // Only a torn page behind whole ones of a stream: other data is left as it is.
  if (e && e->links > 0 && e->tornTail) {
    std::error_code ec;
    std::filesystem::resize_file(file, e->wholeBytes, ec);
    if (!ec) {
      e->totalBytes = e->wholeBytes;
      e->tornTail = false;
    }
  }
  return e;
}

}  // namespace tovik
