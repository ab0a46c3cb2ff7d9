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
  if (m_hwnd) return true;
  m_discoverMsg = RegisterWindowMessageW(L"SkypeControlAPIDiscover");
  m_attachMsg = RegisterWindowMessageW(L"SkypeControlAPIAttach");
  if (!m_discoverMsg || !m_attachMsg) return false;

  m_className = L"ISkypeWnd" + NewUuidText();
  WNDCLASSEXW wc{sizeof wc};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = m_instance;
  wc.lpszClassName = m_className.c_str();
  if (!RegisterClassExW(&wc)) return false;
  // A top-level window (hidden), not a message-only one: Skype's "API available"
  // broadcast only reaches top-level windows.
  m_hwnd = CreateWindowExW(0, m_className.c_str(), L"ISkypeUIWnd", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           m_instance, this);
  if (!m_hwnd) {
    UnregisterClassW(m_className.c_str(), m_instance);
    return false;
  }
  return true;
}

void CSkypeWindowWire::Close() {
  if (m_hwnd) {
    DestroyWindow(m_hwnd);
    m_hwnd = nullptr;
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
  if (SendMessageTimeoutW(skype, WM_COPYDATA, reinterpret_cast<WPARAM>(m_hwnd), reinterpret_cast<LPARAM>(&cds),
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
  SendNotifyMessageW(HWND_BROADCAST, m_discoverMsg, reinterpret_cast<WPARAM>(m_hwnd), 0);
}

bool CSkypeWindowWire::IsWindowAlive(SkypeWindowId skypeWindow) {
  return IsWindow(reinterpret_cast<HWND>(skypeWindow)) != FALSE;
}

LRESULT CALLBACK CSkypeWindowWire::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<CSkypeWindowWire*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && self->m_hwnd == hwnd) return self->OnMessage(msg, wParam, lParam);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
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
  return DefWindowProcW(m_hwnd, msg, wParam, lParam);
}

}  // namespace tovik
