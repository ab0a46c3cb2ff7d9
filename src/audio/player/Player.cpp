// The render loop: the decoder feeds libsamplerate (when the endpoint's rate differs), the
// frames are spread over the endpoint's channels, scaled by the volume and written in the
// endpoint's sample format.
#include "audio/player/Player.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace tovik {
namespace {

constexpr long kDecodeChunk = 1024;
// How long a stopped stream, or no stream, waits before it looks again (commands wake it
// sooner).
constexpr unsigned kIdleWaitMs = 200;
// A running event-driven stream is signalled every period; this only bounds a lost event.
constexpr unsigned kPlayWaitMs = 100;

void Spread(const float* in, int inChannels, float* out, const RenderFormat& format, std::uint32_t frames, float gain,
            std::int16_t* out16) {
  const int n = format.channels;
  for (std::uint32_t f = 0; f < frames; ++f) {
    const float left = in[f * inChannels] * gain;
    const float right = (inChannels > 1 ? in[f * inChannels + 1] : in[f * inChannels]) * gain;
    for (int c = 0; c < n; ++c) {
      const float v = n == 1 ? (left + right) * 0.5f : c == 0 ? left : c == 1 ? right : 0.0f;
      if (out16) {
        out16[f * n + c] = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 32767.0f / 32768.0f) * 32768.0f));
      } else {
        out[f * n + c] = v;
      }
    }
  }
}

}  // namespace

struct CPlayer::Stream {
  std::unique_ptr<IRenderStream> stream;
  RenderFormat format;
  std::int64_t base = 0;       // the file's frame the queue started at
  std::int64_t written = 0;    // frames written since, at the endpoint's rate
  bool started = false;
  bool endOfFile = false;      // nothing more to write: the rest plays out
};

CPlayer::CPlayer(std::unique_ptr<IAudioDecoder> decoder)
    : m_decoder(std::move(decoder)),
      m_rate(m_decoder->Rate()),
      m_channels(m_decoder->Channels()),
      m_length(m_decoder->Length()),
      m_lengthMs(m_decoder->Length() * 1000 / m_decoder->Rate()) {}

CPlayer::~CPlayer() {
  if (m_resampler) src_delete(m_resampler);
}

void CPlayer::Command(const std::function<void(Commands&)>& change) {
  std::lock_guard<std::mutex> lock(m_mutex);
  change(m_commands);
  if (m_endpoints) m_endpoints->Wake();
}

void CPlayer::Play() {
  Command([this](Commands& c) {
    if (c.state == State::Ended) c.seekFrame = 0;
    c.state = State::Playing;
  });
}

void CPlayer::Pause() {
  Command([](Commands& c) {
    if (c.state == State::Playing) c.state = State::Paused;
  });
}

void CPlayer::Seek(std::int64_t ms) {
  const std::int64_t frame = std::clamp<std::int64_t>(ms * m_rate / 1000, 0, m_length);
  // Shown at once, before the render thread gets to it.
  m_position = frame;
  Command([frame](Commands& c) {
    c.seekFrame = frame;
    if (c.state == State::Ended) c.state = State::Paused;
  });
}

void CPlayer::SetVolume(int volume) {
  Command([volume](Commands& c) { c.volume = std::clamp(volume, 0, kFullVolume); });
}

void CPlayer::Quit() {
  Command([](Commands& c) { c.quit = true; });
}

CPlayer::State CPlayer::GetState() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_commands.state;
}

std::int64_t CPlayer::PositionMs() const { return m_position.load() * 1000 / m_rate; }

void CPlayer::Restart(std::int64_t frame) {
  m_decoder->Seek(frame);
  if (m_resampler) src_reset(m_resampler);
  m_in.clear();
  m_inUsed = 0;
  m_decodedAll = false;
  m_drained = false;
}

long CPlayer::Pull(float* out, long frames, int deviceRate) {
  if (deviceRate == m_rate) {
    long total = 0;
    while (total < frames && !m_decodedAll) {
      const long got = m_decoder->Read(out + total * m_channels, frames - total);
      // A decoding error midway ends the file there: what follows cannot be played.
      if (got <= 0) m_decodedAll = true;
      else total += got;
    }
    return total;
  }
  if (!m_resampler) {
    int error = 0;
    m_resampler = src_new(SRC_SINC_FASTEST, m_channels, &error);
    if (!m_resampler) return 0;
  }
  long total = 0;
  while (total < frames && !m_drained) {
    if (m_inUsed >= m_in.size() && !m_decodedAll) {
      m_in.resize(static_cast<size_t>(kDecodeChunk) * m_channels);
      const long got = m_decoder->Read(m_in.data(), kDecodeChunk);
      m_in.resize(got > 0 ? static_cast<size_t>(got) * m_channels : 0);
      m_inUsed = 0;
      if (got <= 0) m_decodedAll = true;
    }
    SRC_DATA d{};
    d.data_in = m_in.data() + m_inUsed;
    d.input_frames = static_cast<long>((m_in.size() - m_inUsed) / m_channels);
    d.data_out = out + total * m_channels;
    d.output_frames = frames - total;
    d.src_ratio = static_cast<double>(deviceRate) / m_rate;
    d.end_of_input = m_decodedAll ? 1 : 0;
    if (src_process(m_resampler, &d) != 0) {
      m_drained = true;
      break;
    }
    m_inUsed += static_cast<size_t>(d.input_frames_used) * m_channels;
    total += d.output_frames_gen;
    if (m_decodedAll && d.output_frames_gen == 0 && d.input_frames_used == 0) m_drained = true;
  }
  return total;
}

bool CPlayer::Fill(Stream& s, std::uint32_t frames, int volume) {
  if (frames == 0 || s.endOfFile) return true;
  m_mix.resize(static_cast<size_t>(frames) * m_channels);
  const long got = Pull(m_mix.data(), static_cast<long>(frames), s.format.rate);
  if (got < static_cast<long>(frames)) s.endOfFile = true;
  if (got <= 0) return true;
  void* data = nullptr;
  if (s.stream->GetBuffer(static_cast<std::uint32_t>(got), data) != RenderResult::Ok || !data) return false;
  const float gain = static_cast<float>(volume) / kFullVolume;
  const bool int16 = s.format.kind == RenderSampleKind::Int16;
  Spread(m_mix.data(), m_channels, static_cast<float*>(data), s.format, static_cast<std::uint32_t>(got), gain,
         int16 ? static_cast<std::int16_t*>(data) : nullptr);
  if (s.stream->ReleaseBuffer(static_cast<std::uint32_t>(got)) != RenderResult::Ok) return false;
  s.written += got;
  return true;
}

void CPlayer::Publish(std::int64_t frame) {
  // A seek not yet carried out keeps the position it showed at once.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_commands.seekFrame) m_position = frame;
}

std::int64_t CPlayer::PlayedFrame(const Stream& s, std::uint32_t padding) const {
  const std::int64_t played = std::max<std::int64_t>(0, s.written - padding);
  return std::min(m_length, s.base + played * m_rate / s.format.rate);
}

void CPlayer::Run(IRenderEndpoints& endpoints) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_endpoints = &endpoints;
  }
  Stream s;
  std::uint32_t padding = 0;
  for (;;) {
    Commands c;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      c = m_commands;
      m_commands.seekFrame.reset();
    }
    if (c.quit) break;

    std::optional<std::int64_t> restartAt = c.seekFrame;
    // A new default endpoint, or the old one gone: the rest plays on the new one from what
    // the old one had played.
    if (s.stream && endpoints.DefaultChanged()) {
      s.stream->Stop();
      if (!restartAt) restartAt = PlayedFrame(s, padding);
      s.stream.reset();
    }
    if (!s.stream) {
      OpenedRender opened;
      if (!endpoints.OpenDefault(opened) || !opened.stream) {
        endpoints.WaitWithoutStream(kIdleWaitMs);
        continue;
      }
      s.stream = std::move(opened.stream);
      s.format = opened.format;
      // Where the last stream had got to (the start for the first).
      if (!restartAt) restartAt = m_position.load();
      if (m_resampler) {
        src_delete(m_resampler);
        m_resampler = nullptr;
      }
    }
    if (restartAt) {
      if (s.started) s.stream->Stop();
      s.stream->Reset();
      Restart(*restartAt);
      s.base = *restartAt;
      s.written = 0;
      s.started = false;
      s.endOfFile = false;
      padding = 0;
      m_position = s.base;
    }

    bool ok = true;
    if (c.state == State::Playing) {
      ok = s.stream->Padding(padding) == RenderResult::Ok &&
           Fill(s, s.stream->BufferFrames() - std::min(padding, s.stream->BufferFrames()), c.volume) &&
           s.stream->Padding(padding) == RenderResult::Ok;
      if (ok && !s.started && padding > 0) {
        ok = s.stream->Start() == RenderResult::Ok;
        s.started = ok;
      }
      if (ok && s.endOfFile && padding == 0) {
        // Played to the last frame.
        s.stream->Stop();
        s.started = false;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_commands.state == State::Playing && !m_commands.seekFrame) m_commands.state = State::Ended;
      }
    } else if (s.started) {
      ok = s.stream->Stop() == RenderResult::Ok && s.stream->Padding(padding) == RenderResult::Ok;
      s.started = false;
    }
    Publish(PlayedFrame(s, padding));
    if (!ok) {
      // The device went or the stream failed: reopened on the next round, where it was.
      s.stream.reset();
      continue;
    }
    s.stream->Wait(s.started ? kPlayWaitMs : kIdleWaitMs);
  }
  if (s.stream && s.started) s.stream->Stop();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_endpoints = nullptr;
}

}  // namespace tovik
