#pragma once
// The status mapping's kernel objects: the named mutex (created or opened) and the named
// file mapping, which only an outside component creates.
#include <windows.h>

#include "base/win32/Handle.h"

#include "audio/input/DevicePorts.h"

namespace tovik {

class CStatusMappingWin32 final : public IStatusMapping {
 public:
  static constexpr const wchar_t* kMutexName = L"VMMUTEX_CHANNELCONTRL_VMASTATUS";
  static constexpr const wchar_t* kMappingName = L"VMCHANNELCONTRL_SIN_VMASTATUS";

  CStatusMappingWin32() = default;
  ~CStatusMappingWin32() override;
  CStatusMappingWin32(const CStatusMappingWin32&) = delete;
  CStatusMappingWin32& operator=(const CStatusMappingWin32&) = delete;

  bool OpenMutex() override;
  bool WaitMutex(unsigned timeoutMs) override;
  void ReleaseMutex() override;
  void CloseMutex() override;
  bool OpenView() override;
  void WriteFirstByte(std::uint8_t value) override;

 private:
  CHandle m_mutex;
  CHandle m_mapping;
  void* m_view = nullptr;
};

}  // namespace tovik
