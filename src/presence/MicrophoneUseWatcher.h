#pragma once
// Calls of other programs, told by Windows' own record of microphone use: each program
// that used the microphone has a start and a stop time (FILETIMEs; a stop of 0, or one
// before the start, means in use now). The records lie in the field: a crashed program
// leaves its stop at 0, and some services hold the microphone all day. So a call is a use
// that began while we watched (never one already running when the watch began), of a
// program that counts, whose process still runs; it ends with the record's stop or with
// the process. Only one call is reported at a time; when it ends while another counted
// use goes on, that one is reported next. Our own program's record is ignored: it holds
// the microphone from start-up to exit. UI thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "presence/CallPrograms.h"

namespace tovik {

struct MicrophoneUseRecord {
  ProgramRef program;
  std::uint64_t lastStart = 0;  // FILETIME, 100 ns units
  std::uint64_t lastStop = 0;
};

// The records as Windows keeps them for the current user. May block briefly (a registry
// read); nothing when they cannot be read at all.
class IMicrophoneUseRecords {
 public:
  virtual ~IMicrophoneUseRecords() = default;
  virtual std::optional<std::vector<MicrophoneUseRecord>> Read() = 0;
};

// Whether a process of the program runs; nothing when the process list cannot be read.
class IProgramProcesses {
 public:
  virtual ~IProgramProcesses() = default;
  virtual std::optional<bool> IsRunning(const ProgramRef& program) = 0;
};

// Says when the records may have changed (a change notification and a slow poll in the
// Windows build); `changed` runs on the watch's own thread and should only post.
class IMicrophoneUseNotifier {
 public:
  virtual ~IMicrophoneUseNotifier() = default;
  virtual bool Start(std::function<void()> changed) = 0;
  // Ends the watch's thread; nothing is called after it returns.
  virtual void Stop() = 0;
};

struct ProgramCall {
  enum class Kind { Started, Ended };
  Kind kind = Kind::Started;
  ProgramRef program;
  std::wstring name;  // what the recording is called after
  bool skypeEdition = false;
  // An end within kShortUse of the use's start: a voice search or a microphone test,
  // whose recording is thrown away.
  bool shortUse = false;
};

class CMicrophoneUseWatcher {
 public:
  static constexpr std::uint64_t kShortUse = 3ull * 10'000'000;  // 3 s in FILETIME units

  struct Ports {
    IMicrophoneUseRecords* records = nullptr;
    IProgramProcesses* processes = nullptr;
    std::wstring ownExecutable;                    // our own path; its record is ignored
    std::function<std::uint64_t()> now;            // the system time as a FILETIME
    std::function<bool(const ProgramRef&)> counts; // the user's choice of programs
  };

  explicit CMicrophoneUseWatcher(Ports ports);

  // Reads the records once more and says what changed: at most an end and then a start.
  // The first successful read only learns what is there.
  std::vector<ProgramCall> Update();

  bool InCall() const { return m_current.has_value(); }

 private:
  struct Use {
    ProgramRef program;
    std::uint64_t start = 0;
  };
  struct Seen {
    std::wstring key;
    std::uint64_t start = 0;
  };

  static std::wstring KeyOf(const ProgramRef& program);
  bool IsOwn(const ProgramRef& program) const;
  std::uint64_t* SeenStart(const std::wstring& key);

  Ports m_ports;
  bool m_haveBaseline = false;
  std::vector<Seen> m_seen;  // each record's start as last read
  std::vector<Use> m_uses;   // counted uses that began while we watched, in order of start
  std::optional<std::size_t> m_current;  // index into m_uses of the use reported as the call
};

}  // namespace tovik

namespace tovik {

class IProcessList;

// The port over the system's process list: a program runs when some process's executable
// belongs to it (see ProcessBelongsTo).
class CProcessListPrograms final : public IProgramProcesses {
 public:
  explicit CProcessListPrograms(IProcessList& processes) : m_processes(processes) {}
  std::optional<bool> IsRunning(const ProgramRef& program) override;

 private:
  IProcessList& m_processes;
};

}  // namespace tovik
