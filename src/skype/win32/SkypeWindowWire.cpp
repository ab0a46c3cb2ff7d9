// Translates between Skype's window messages and the client core's entry points.
#include "skype/win32/SkypeWindowWire.h"

#include <rpc.h>

namespace tovik {
namespace {

std::wstring NewUuidText() {
  UUID uuid{};
  UuidCreate(&uuid);
  RPC_WSTR text = nullptr;
  std::wstring out;
  if (UuidToStringW(&uuid, &text) == RPC_S_OK) {
    out = reinterpret_cast<wchar_t*>(text);
    RpcStringFreeW(&text);
  }
  return out;
}

}  // namespace

CSkypeWindowWire::CSkypeWindowWire(HINSTANCE instance) : m_instance(instance) {}

CSkypeWindowWire::~CSkypeWindowWire() { Close(); }

bool CSkypeWindowWire::Open() {
  if (Hwnd()) return true;
  m_discoverMsg = RegisterWindowMessageW(L"SkypeControlAPIDiscover");
  m_attachMsg = RegisterWindowMessageW(L"SkypeControlAPIAttach");
  if (!m_discoverMsg || !m_attachMsg) return false;

  // A class of its own for each opening: it goes with the window at Close.
  m_className = L"ISkypeWnd" + NewUuidText();
  // A top-level window (hidden), not a message-only one: Skype's "API available"
  // broadcast only reaches top-level windows.
  CreateArgs args;
  args.className = m_className.c_str();
  args.title = L"ISkypeUIWnd";
  args.style = WS_POPUP;
  args.instance = m_instance;
  if (!Create(args)) {
    UnregisterClassW(m_className.c_str(), m_instance);
    return false;
  }
  return true;
}

void CSkypeWindowWire::Close() {
  if (Hwnd()) {
    Destroy();
    UnregisterClassW(m_className.c_str(), m_instance);
  }
}

DeliveryResult CSkypeWindowWire::Deliver(SkypeWindowId skypeWindow, const char* utf8, std::size_t size) {
  const HWND skype = reinterpret_cast<HWND>(skypeWindow);
  COPYDATASTRUCT cds{};
  cds.dwData = 0;
  cds.cbData = static_cast<DWORD>(size);
  cds.lpData = const_cast<char*>(utf8);
  DWORD_PTR result = 0;
  SetLastError(ERROR_SUCCESS);
  if (SendMessageTimeoutW(skype, WM_COPYDATA, reinterpret_cast<WPARAM>(Hwnd()), reinterpret_cast<LPARAM>(&cds),
                          SMTO_NORMAL | SMTO_ABORTIFHUNG, kDeliveryTimeoutMs, &result))
    return result != 0 ? DeliveryResult::Taken : DeliveryResult::Refused;
  // No answer: either the window is gone, or its thread is hung or slow (time-out, or
  // SMTO_ABORTIFHUNG gave up at once on a window that stopped pumping).
  if (!IsWindow(skype)) return DeliveryResult::WindowGone;
  const DWORD error = GetLastError();
  if (error == ERROR_TIMEOUT || error == ERROR_SUCCESS || IsHungAppWindow(skype)) return DeliveryResult::TimedOut;
  // Any other failure (the message could not be sent at all) was not taken.
  return DeliveryResult::Refused;
}

void CSkypeWindowWire::BroadcastDiscover() {
  SendNotifyMessageW(HWND_BROADCAST, m_discoverMsg, reinterpret_cast<WPARAM>(Hwnd()), 0);
}

bool CSkypeWindowWire::IsWindowAlive(SkypeWindowId skypeWindow) {
  return IsWindow(reinterpret_cast<HWND>(skypeWindow)) != FALSE;
}

std::uint32_t CSkypeWindowWire::WindowProcess(SkypeWindowId window) {
  DWORD process = 0;
  if (!GetWindowThreadProcessId(reinterpret_cast<HWND>(window), &process)) return 0;
  return process;
}

LRESULT CSkypeWindowWire::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (!m_client || !cds) return 0;
    return m_client->OnCopyData(static_cast<SkypeWindowId>(wParam), cds->lpData, cds->cbData);
  }
  if (msg == m_attachMsg && m_attachMsg != 0) {
    if (m_client) m_client->OnAttach(static_cast<SkypeWindowId>(wParam), static_cast<std::intptr_t>(lParam));
    return 1;
  }
  return CWindowBase::OnMessage(msg, wParam, lParam);
}

}  // namespace tovik
