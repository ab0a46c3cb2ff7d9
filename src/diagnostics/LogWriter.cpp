#include "diagnostics/LogWriter.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/FileCalls.h"
#include "base/FsPath.h"
#include "base/Text.h"

namespace tovik {

namespace {
std::FILE* OpenAppend(const std::wstring& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"ab");
#else
  return std::fopen(WideToUtf8(path).c_str(), "ab");
#endif
}

std::int64_t SystemNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

CLogWriter::CLogWriter(Options options) : m_options(std::move(options)) {
  if (!m_options.nowMs) m_options.nowMs = SystemNowMs;
  if (m_options.files < 1) m_options.files = 1;
  if (m_options.queueLines < 1) m_options.queueLines = 1;
  m_primary = FileNames(m_options.folder, 1).front();
  m_current = m_primary;
  m_thread = std::thread([this] { Run(); });
}

CLogWriter::~CLogWriter() { Stop(); }

std::vector<std::wstring> CLogWriter::FileNames(const std::wstring& folder, int files) {
  std::vector<std::wstring> names;
  names.push_back(folder + L"tovik.log");
  for (int i = 1; i < files; ++i) names.push_back(folder + L"tovik." + std::to_wstring(i) + L".log");
  return names;
}

std::string CLogWriter::FormatTime(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

std::wstring CLogWriter::OneLine(std::wstring text) {
  if (text.size() > kMaxLineChars) {
    text.resize(kMaxLineChars);
    text += L"...";
  }
  for (wchar_t& c : text)
    if (c < 0x20 || c == 0x7F) c = L' ';
  return text;
}

void CLogWriter::Write(std::wstring text) {
  // The time is the event's, taken here; everything slower happens on the writer thread.
  const std::int64_t ms = m_options.nowMs();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stopping || m_queue.size() >= m_options.queueLines) {
      ++m_dropped;
      return;
    }
    m_queue.push_back(Entry{ms, std::move(text)});
  }
  m_wake.notify_one();
}

void CLogWriter::Stop() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stopping) return;
    m_stopping = true;
  }
  m_wake.notify_one();
  if (m_thread.joinable()) m_thread.join();
  Close();
}

void CLogWriter::Run() {
  for (;;) {
    std::deque<Entry> batch;
    std::uint64_t dropped = 0;
    bool last = false;
    {
      std::unique_lock<std::mutex> guard(m_lock);
      const auto due = [this] { return m_stopping || !m_queue.empty() || m_dropped > 0; };
      // Lines that wait for the folder are tried again each second, not only when another
      // line comes: after start-up the log may stay quiet until a call.
      if (m_waiting.empty()) m_wake.wait(guard, due);
      else m_wake.wait_for(guard, std::chrono::seconds(1), due);
      last = m_stopping;
    }
    if (m_options.beforeBatch && !last) m_options.beforeBatch();
    {
      std::lock_guard<std::mutex> guard(m_lock);
      batch.swap(m_queue);
      dropped = m_dropped;
      m_dropped = 0;
      last = m_stopping;
    }
    // What waited for the file goes first, while it opens; then this batch, in order.
    while (!m_waiting.empty() && WriteOne(m_waiting.front().ms, m_waiting.front().text)) m_waiting.pop_front();
    for (Entry& e : batch) WriteOrKeep(std::move(e));
    if (dropped > 0)
      WriteOrKeep(Entry{m_options.nowMs(), L"log: " + std::to_wstring(dropped) + L" lines dropped (the writer fell behind)"});
    if (m_file) std::fflush(m_file);
    if (last) return;
  }
}

void CLogWriter::WriteOrKeep(Entry entry) {
  if (m_waiting.empty() && WriteOne(entry.ms, entry.text)) return;
  if (m_waiting.size() < m_options.queueLines) m_waiting.push_back(std::move(entry));
  else ++m_unwritten;
}

bool CLogWriter::WriteOne(std::int64_t ms, const std::wstring& text) {
  const std::string line = FormatTime(ms) + " " + WideToUtf8(OneLine(text)) + "\r\n";
  if (!EnsureOpen(line.size())) return false;
  if (m_unwritten > 0) {
    const std::string lost = FormatTime(ms) + " log: " + std::to_string(m_unwritten) +
                             " lines could not be written (the folder was not writable)\r\n";
    m_unwritten = 0;
    m_size += std::fwrite(lost.data(), 1, lost.size(), m_file);
  }
  m_size += std::fwrite(line.data(), 1, line.size(), m_file);
  return true;
}

// A line never straddles two files: the file rotates before a line that would not fit. The
// size is always the file's own, read when it opens: one that could not rotate is still full.
bool CLogWriter::EnsureOpen(std::size_t nextBytes) {
  const std::wstring& primary = m_primary;
  const std::wstring spare = SpareFileName(m_options.folder);
  // Three tries: the current file leaves, then the other name (full and held as well, at
  // worst), then the first name again, now empty.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!m_file) {
      m_file = OpenAppend(m_current);
      if (!m_file) return false;
      std::error_code ec;
      const auto size = std::filesystem::file_size(PathFromWide(m_current), ec);
      m_size = ec ? 0 : static_cast<std::size_t>(size);
    }
    if (m_size == 0 || m_size + nextBytes <= m_options.maxFileBytes) return true;
    Close();
    if (MoveAside(m_current)) m_current = primary;
    else m_current = m_current == primary ? spare : primary;
  }
  // Both names are full and held: the line waits, as for a folder that cannot be written.
  return false;
}

bool CLogWriter::MoveAside(const std::wstring& file) {
  std::error_code ec;
  if (m_options.files == 1) return std::filesystem::remove(PathFromWide(file), ec) && !ec;
  const auto move = [this](const std::wstring& from, const std::wstring& to) {
    if (m_options.moveFile) return m_options.moveFile(from, to);
    return file_calls::MoveOver(PathFromWide(from), PathFromWide(to));
  };
  // The full file leaves its name first; only then do the older ones make room for it.
  const std::wstring moving = m_options.folder + L"tovik.rotating.log";
  if (!move(file, moving)) return false;
  const std::vector<std::wstring> names = FileNames(m_options.folder, m_options.files);
  std::filesystem::remove(PathFromWide(names.back()), ec);
  for (std::size_t i = names.size() - 1; i > 1; --i)
    if (std::filesystem::exists(PathFromWide(names[i - 1]), ec)) move(names[i - 1], names[i]);
  // An older file that is held as well keeps its place; the newest lines then go, not the bound.
  if (!move(moving, names[1])) std::filesystem::remove(PathFromWide(moving), ec);
  return true;
}

void CLogWriter::Close() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
  m_size = 0;
}

}  // namespace tovik
