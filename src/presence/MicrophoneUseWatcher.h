#pragma once
// Calls of other programs, told by Windows' own record of microphone use: each program
// that used the microphone has a start and a stop time (FILETIMEs; a stop of 0, or one
// before the start, means in use now). The records lie in the field: a crashed program
// leaves its stop at 0, a clock set back during a call writes a stop before the start,
// and some services hold the microphone all day. So a call is a use that began while we
// watched (never one already running when the watch began), of a program that counts,
// whose process still runs; it ends with any new stop written after it began (whatever
// its value), with the record, with the program's processes, or when the program holds
// no capture stream any more (its audio process crashed while the main one stays; where
// the streams cannot be listed, after kUnknownSessionBound). Only one call is reported
// at a time; when it ends while another counted use goes on, that one is reported next.
// Our own program's record is ignored. UI thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "base/ThreadCheck.h"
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

// A running process of a program, its path as the system gives it (the record's name
// loses every '#' of a real path to '\\').
struct ProgramProcess {
  std::uint32_t id = 0;
  std::uint32_t parentId = 0;
  std::wstring path;
};

// The program's running processes: an empty list when none runs, nothing when the
// process list cannot be read.
class IProgramProcesses {
 public:
  virtual ~IProgramProcesses() = default;
  virtual std::optional<std::vector<ProgramProcess>> ProcessesOf(const ProgramRef& program) = 0;
  // The process that started `id`; 0 when unknown.
  virtual std::uint32_t ParentOf(std::uint32_t id) = 0;
};

// The processes that hold a capture stream now (an audio session on a capture endpoint
// that has not expired); nothing when the sessions cannot be listed (Windows before 7,
// Wine, whose session enumerator is a stub).
class ICaptureSessions {
 public:
  virtual ~ICaptureSessions() = default;
  virtual std::optional<std::vector<std::uint32_t>> CaptureProcessIds() = 0;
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
  // On a start: the root of the program's running process tree (whose audio a process
  // loopback takes, children included); id 0 when it could not be told.
  ProgramProcess process;
  // An end within kShortUse of the use's start: a voice search or a microphone test,
  // whose recording is thrown away.
  bool shortUse = false;
};

class CMicrophoneUseWatcher {
 public:
  static constexpr std::uint64_t kShortUse = 3ull * 10'000'000;  // 3 s in FILETIME units
  // Where the capture streams cannot be listed, a use the record still shows after this
  // long is taken for one whose audio process died without writing its stop.
  static constexpr std::uint64_t kUnknownSessionBound = 4ull * 3600 * 10'000'000;  // 4 h
  // How far up the process tree a capture stream's process is followed to its program
  // (the new Teams captures in a WebView2 child, a browser in a utility process).
  static constexpr int kTreeDepth = 8;

  struct Ports {
    IMicrophoneUseRecords* records = nullptr;
    IProgramProcesses* processes = nullptr;
    ICaptureSessions* sessions = nullptr;          // may be null: the bound applies
    std::wstring ownExecutable;                    // our own path; its record is ignored
    std::function<std::uint64_t()> now;            // the system time as a FILETIME
    std::function<bool(const ProgramRef&)> counts; // the user's choice of programs
  };

  explicit CMicrophoneUseWatcher(Ports ports);

  // Reads the records once more and says what changed: at most an end and then a start.
  // The first successful read only learns what is there.
  std::vector<ProgramCall> Update();

 private:
  struct Use {
    ProgramRef program;
    std::uint64_t start = 0;
    std::uint64_t stop = 0;  // the record's stop when the use began: any other value ends it
  };
  struct Seen {
    std::wstring key;
    std::uint64_t start = 0;
  };

  static std::wstring KeyOf(const ProgramRef& program);
  bool IsOwn(const ProgramRef& program) const;
  std::uint64_t* SeenStart(const std::wstring& key);
  bool HoldsCapture(const std::vector<ProgramProcess>& processes, const std::vector<std::uint32_t>& capturing);

  Ports m_ports;
  bool m_haveBaseline = false;
  std::vector<Seen> m_seen;  // each record's start as last read
  std::vector<Use> m_uses;   // counted uses that began while we watched, in order of start
  std::optional<std::size_t> m_current;  // index into m_uses of the use reported as the call
  CThreadCheck m_ui;
};

}  // namespace tovik

namespace tovik {

class IProcessList;

// The port over the system's process list: a program runs when some process's executable
// belongs to it (see ProcessBelongsTo).
class CProcessListPrograms final : public IProgramProcesses {
 public:
  explicit CProcessListPrograms(IProcessList& processes) : m_processes(processes) {}
  std::optional<std::vector<ProgramProcess>> ProcessesOf(const ProgramRef& program) override;
  std::uint32_t ParentOf(std::uint32_t id) override;

 private:
  IProcessList& m_processes;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> m_parents;  // child, parent: the last snapshot
};

// The root of a program's process tree: a process whose parent is none of the others.
std::optional<ProgramProcess> ProgramRoot(const std::vector<ProgramProcess>& processes);

}  // namespace tovik
