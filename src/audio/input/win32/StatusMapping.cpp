// Opens the named mutex and the outside component's mapping for the status write.
#include "audio/input/win32/StatusMapping.h"

namespace tovik {

CStatusMappingWin32::~CStatusMappingWin32() {
  if (m_view != nullptr) UnmapViewOfFile(m_view);
  // The handles close themselves, after the view is gone.
}

bool CStatusMappingWin32::OpenMutex() {
  if (!m_mutex) m_mutex.Reset(CreateMutexW(nullptr, FALSE, kMutexName));
  return static_cast<bool>(m_mutex);
}

bool CStatusMappingWin32::WaitMutex(unsigned timeoutMs) {
  if (!m_mutex) return false;
  const DWORD r = WaitForSingleObject(m_mutex.Get(), timeoutMs);
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

void CStatusMappingWin32::ReleaseMutex() {
  if (m_mutex) ::ReleaseMutex(m_mutex.Get());
}

void CStatusMappingWin32::CloseMutex() {
  m_mutex.Reset();
}

bool CStatusMappingWin32::OpenView() {
  if (m_view != nullptr) return true;
  // Opened, never created: the mapping belongs to the outside component.
  m_mapping.Reset(OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, kMappingName));
  if (!m_mapping) return false;
  m_view = MapViewOfFile(m_mapping.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
  if (m_view == nullptr) {
    m_mapping.Reset();
    return false;
  }
  return true;
}

void CStatusMappingWin32::WriteFirstByte(std::uint8_t value) {
  if (m_view != nullptr) *static_cast<volatile std::uint8_t*>(m_view) = value;
}

}  // namespace tovik
