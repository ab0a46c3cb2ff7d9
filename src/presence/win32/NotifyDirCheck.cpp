// The folder watcher over FindFirstChangeNotificationW and its successors.
#include "presence/win32/NotifyDirCheck.h"

#include <windows.h>

#include <cwchar>

#include "base/Debug.h"
#include "base/SystemError.h"
#include "base/UiPort.h"

namespace tovik {

std::wstring NotificationFailureText(const wchar_t* operation, unsigned long error) {
  wchar_t buf[1024];
  std::swprintf(buf, 1024, L"%ls Error N%d\n%ls", operation, static_cast<int>(error),
                SystemErrorText(static_cast<std::uint32_t>(error)).c_str());
  return buf;
}

CNotifyDirCheck::~CNotifyDirCheck() { Stop(); }

bool CNotifyDirCheck::Start(Callback callback, void* userData) {
  if (m_running.load() || m_thread.joinable() || m_folder.empty()) return false;
  m_callback = callback;
  m_userData = userData;
  m_running.store(true);
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (...) {
    m_running.store(false);
    return false;
  }
  return true;
}

void CNotifyDirCheck::Stop() {
  m_running.store(false);
  if (m_thread.joinable()) m_thread.join();
}

int CNotifyDirCheck::Action(const CFileInformation&, int event) { return (event >= 1 && event <= 3) ? 0 : 1; }

void CNotifyDirCheck::Fail(const wchar_t* operation) {
  const std::wstring text = NotificationFailureText(operation, GetLastError());
  if (m_report) m_report(text);
  else MessageBoxW(nullptr, text.c_str(), kProductTitle, MB_OK | MB_ICONERROR);
}

void CNotifyDirCheck::Run() {
  HANDLE change = FindFirstChangeNotificationW(
      m_folder.c_str(), TRUE,
      FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES |
          FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
  if (change == INVALID_HANDLE_VALUE) {
    Fail(L"FindFirstChangeNotification");
    m_running.store(false);
    return;
  }
  bool ready = false;
  while (m_running.load()) {
    Snapshot before;
    TakeSnapshot(m_lister, m_folder, before, &m_running);
    if (!ready) {
      // From here on a change is seen; a support log (and a test) can tell when that is.
      DebugOutput(L"Tovik Skype Recorder: watch ready " + m_folder);
      ready = true;
    }
    bool notified = false;
    while (m_running.load()) {
      if (WaitForSingleObject(change, kSliceMs) == WAIT_OBJECT_0) {
        notified = true;
        break;
      }
    }
    if (!notified) break;
    Snapshot after;
    TakeSnapshot(m_lister, m_folder, after, &m_running);
    Sleep(kSliceMs);
    if (!m_running.load()) break;
    const SnapshotDifference d = CompareSnapshots(before, after);
    if (d.event != kSnapshotNothing) {
      const int stop = m_callback ? m_callback(d.entry, d.event, m_userData) : Action(d.entry, d.event);
      if (stop != 0) break;
    }
    if (!FindNextChangeNotification(change)) {
      Fail(L"FindNextChangeNotification");
      break;
    }
  }
  FindCloseChangeNotification(change);
  m_running.store(false);
}

}  // namespace tovik
