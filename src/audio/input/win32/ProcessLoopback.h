#pragma once
// Process loopback on Windows: what one program's process tree plays, whichever endpoint
// it plays to (ActivateAudioInterfaceAsync on VIRTUAL_AUDIO_DEVICE_PROCESS_LOOPBACK, build
// 20348 documented, 19041 known to work), and the program's audio sessions and its
// endpoint's meter for the blind check. ActivateAudioInterfaceAsync is looked up in
// Mmdevapi.dll at run time, so the program still starts where it is missing; Wine has it
// but no process loopback, so there the activation fails and the endpoint loopback runs,
// as before.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/input/RemoteSource.h"

namespace tovik {

// The running Windows' build number (RtlGetVersion: GetVersionEx lies to programs
// without a manifest entry for the newest Windows).
std::uint32_t WindowsBuild();
// Whether ActivateAudioInterfaceAsync can be had.
bool CanActivateAudioInterface();

class CProcessLoopbackWin32 final : public IProcessLoopback, public IProgramAudio {
 public:
  // `stop`: the capture thread's stop event, which ends a stream's waits.
  explicit CProcessLoopbackWin32(HANDLE stop) : m_stop(stop) {}

  // On the capture thread (COM initialised there, multithreaded).
  bool Open(std::uint32_t processId, OpenedStream& out) override;
  std::optional<float> Peak(std::uint32_t processId) override;
  std::wstring EndpointOf(std::uint32_t processId) override;
  std::optional<float> EndpointPeak(const std::wstring& endpointId) override;

 private:
  // The program's process and its descendants, from a process snapshot taken at most
  // every kTreeRefreshMs (a call program starts helpers as it goes).
  const std::vector<std::uint32_t>& Tree(std::uint32_t processId);
  static constexpr ULONGLONG kTreeRefreshMs = 2000;

  HANDLE m_stop;
  std::vector<std::uint32_t> m_tree;
  std::uint32_t m_treeOf = 0;
  ULONGLONG m_treeAt = 0;
};

}  // namespace tovik
