#pragma once
// The log file beside "record.xml": UTF-8 text, one timestamped line per event. Callers hand
// lines to a bounded queue and return at once; one thread writes them. When the queue is
// full a line is dropped and counted, and the count is written as soon as there is room,
// so a burst from the capture threads never waits for the disk. The files are bounded:
// "tovik.log" grows to at most kMaxFileBytes, then becomes "tovik.1.log" and so on, and the
// oldest is deleted. A "tovik.log" that cannot be renamed (a viewer holds it open) is left
// as it is and the lines go to "tovik.spare.log", bounded the same way; the older files
// move only when a full file has really left its name, so a held file costs no history. Lines that find no file (the data folder is made a moment later on a
// fresh account) wait for the next batch, as many as the queue holds; beyond that a folder
// that cannot be written costs the lines, quietly, and their count is written once the
// file opens again.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"

namespace tovik {

class CLogWriter final : public ILog {
 public:
  static constexpr std::size_t kMaxFileBytes = 1024 * 1024;
  static constexpr int kFiles = 4;  // the current file and three older ones
  static constexpr std::size_t kQueueLines = 2048;
  static constexpr std::size_t kMaxLineChars = 2000;  // an endpoint's name is never longer

  struct Options {
    std::wstring folder;  // ends with a separator, as the data folder does
    std::size_t maxFileBytes = kMaxFileBytes;
    int files = kFiles;
    std::size_t queueLines = kQueueLines;
    // Milliseconds since 1970 UTC; the system clock when empty.
    std::function<std::int64_t()> nowMs;
    // The writer thread calls it before each batch (tests hold the writer with it).
    std::function<void()> beforeBatch;
    // Renames a file over another; the system's own rename when empty (tests fail it).
    std::function<bool(const std::wstring& from, const std::wstring& to)> moveFile;
  };

  explicit CLogWriter(Options options);
  ~CLogWriter() override;
  CLogWriter(const CLogWriter&) = delete;
  CLogWriter& operator=(const CLogWriter&) = delete;

  void Write(std::wstring text) override;
  // Writes what is queued and ends the thread; later lines are dropped. Safe to call twice.
  void Stop();

  // The log files of `folder`, newest first, as they are named (whether or not they exist).
  static std::vector<std::wstring> FileNames(const std::wstring& folder, int files = kFiles);
  // Where the lines go while "tovik.log" cannot be renamed.
  static std::wstring SpareFileName(const std::wstring& folder) { return folder + L"tovik.spare.log"; }
  // "tovik.log" (the writer may be on the spare while it is held).
  const std::wstring& CurrentFile() const { return m_primary; }
  // "2026-12-14 00:36:12.123Z" for a time in ms since 1970 UTC.
  static std::string FormatTime(std::int64_t ms);
  // The text as one line: control characters become spaces, the length is bounded.
  static std::wstring OneLine(std::wstring text);

 private:
  struct Entry {
    std::int64_t ms = 0;
    std::wstring text;
  };

  void Run();
  // False when the file could not be opened (the line waits, or is counted as lost).
  bool WriteOne(std::int64_t ms, const std::wstring& text);
  void WriteOrKeep(Entry entry);
  bool EnsureOpen(std::size_t nextBytes);
  // Moves a full file into the older ones (or, with one file only, deletes it); false when
  // it could not leave its name, and then nothing else has moved either.
  bool MoveAside(const std::wstring& file);
  void Close();

  Options m_options;
  std::wstring m_primary;
  std::wstring m_current;  // the writer thread's
  std::mutex m_lock;  // held only to push or to take the queue, never around the file
  std::condition_variable m_wake;
  std::deque<Entry> m_queue;
  std::uint64_t m_dropped = 0;  // since the last report of it
  bool m_stopping = false;
  std::FILE* m_file = nullptr;  // the writer thread's
  std::size_t m_size = 0;
  std::deque<Entry> m_waiting;  // lines that found no file yet, oldest first
  std::uint64_t m_unwritten = 0;  // lines lost to a file that would not open
  std::thread m_thread;
};

}  // namespace tovik
