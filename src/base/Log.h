#pragma once
// The program's log as its services see it: one line per event, handed over without
// waiting (a capture thread calls it between packets). The writer behind it stamps the
// time, bounds the files and drops lines rather than block when it falls behind.
#include <string>

namespace tovik {

struct ILog {
  virtual ~ILog() = default;
  // Any thread; never blocks on the file. Line breaks in `text` become spaces.
  virtual void Write(std::wstring text) = 0;
};

// A service built without a log (tests, a part the program does not log) passes null.
inline void LogLine(ILog* log, std::wstring text) {
  if (log) log->Write(std::move(text));
}

}  // namespace tovik
