// Opens the named mutex and the outside component's mapping for the status write.
#include "audio/input/win32/StatusMapping.h"

namespace tovik {

CStatusMappingWin32::~CStatusMappingWin32() {
  if (m_view != nullptr) UnmapViewOfFile(m_view);
  if (m_mapping != nullptr) CloseHandle(m_mapping);
  CloseMutex();
}

bool CStatusMappingWin32::OpenMutex() {
  if (m_mutex == nullptr) m_mutex = CreateMutexW(nullptr, FALSE, kMutexName);
  return m_mutex != nullptr;
}

bool CStatusMappingWin32::WaitMutex(unsigned timeoutMs) {
  if (m_mutex == nullptr) return false;
  const DWORD r = WaitForSingleObject(m_mutex, timeoutMs);
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

void CStatusMappingWin32::ReleaseMutex() {
  if (m_mutex != nullptr) ::ReleaseMutex(m_mutex);
}

void CStatusMappingWin32::CloseMutex() {
  if (m_mutex != nullptr) CloseHandle(m_mutex);
  m_mutex = nullptr;
}

bool CStatusMappingWin32::OpenView() {
  if (m_view != nullptr) return true;
  // Opened, never created: the mapping belongs to the outside component.
  m_mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, kMappingName);
  if (m_mapping == nullptr) return false;
  m_view = MapViewOfFile(m_mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
  if (m_view == nullptr) {
    CloseHandle(m_mapping);
    m_mapping = nullptr;
    return false;
  }
  return true;
}

void CStatusMappingWin32::WriteFirstByte(std::uint8_t value) {
  if (m_view != nullptr) *static_cast<volatile std::uint8_t*>(m_view) = value;
}

}  // namespace tovik
