#pragma once
// Owners of GDI objects, icons and device contexts: each frees what it holds exactly
// once and cannot be copied, only moved.
#include <windows.h>

#include <utility>

namespace tovik {

template <typename T>
class CGdiObject {
 public:
  CGdiObject() = default;
  explicit CGdiObject(T handle) : m_handle(handle) {}
  ~CGdiObject() { Reset(); }
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;
  CGdiObject(CGdiObject&& o) noexcept : m_handle(std::exchange(o.m_handle, nullptr)) {}
  CGdiObject& operator=(CGdiObject&& o) noexcept {
    if (this != &o) Reset(std::exchange(o.m_handle, nullptr));
    return *this;
  }
  void Reset(T handle = nullptr) {
    if (m_handle) DeleteObject(m_handle);
    m_handle = handle;
  }
  T Release() { return std::exchange(m_handle, nullptr); }
  T Get() const { return m_handle; }
  explicit operator bool() const { return m_handle != nullptr; }

 private:
  T m_handle = nullptr;
};

using CBitmap = CGdiObject<HBITMAP>;
using CFont = CGdiObject<HFONT>;
using CBrush = CGdiObject<HBRUSH>;
using CPen = CGdiObject<HPEN>;
using CRegion = CGdiObject<HRGN>;

class CIcon {
 public:
  CIcon() = default;
  explicit CIcon(HICON icon) : m_icon(icon) {}
  ~CIcon() { Reset(); }
  CIcon(const CIcon&) = delete;
  CIcon& operator=(const CIcon&) = delete;
  CIcon(CIcon&& o) noexcept : m_icon(std::exchange(o.m_icon, nullptr)) {}
  CIcon& operator=(CIcon&& o) noexcept {
    if (this != &o) Reset(std::exchange(o.m_icon, nullptr));
    return *this;
  }
  void Reset(HICON icon = nullptr) {
    if (m_icon) DestroyIcon(m_icon);
    m_icon = icon;
  }
  HICON Get() const { return m_icon; }

 private:
  HICON m_icon = nullptr;
};

// Selects an object into a DC for one scope and puts the old one back.
class CSelect {
 public:
  CSelect(HDC dc, HGDIOBJ object) : m_dc(dc), m_old(SelectObject(dc, object)) {}
  ~CSelect() { SelectObject(m_dc, m_old); }
  CSelect(const CSelect&) = delete;
  CSelect& operator=(const CSelect&) = delete;

 private:
  HDC m_dc;
  HGDIOBJ m_old;
};

class CPaintDC {
 public:
  explicit CPaintDC(HWND window) : m_window(window) { m_dc = BeginPaint(window, &m_ps); }
  ~CPaintDC() { EndPaint(m_window, &m_ps); }
  CPaintDC(const CPaintDC&) = delete;
  CPaintDC& operator=(const CPaintDC&) = delete;
  HDC Get() const { return m_dc; }

 private:
  HWND m_window;
  PAINTSTRUCT m_ps{};
  HDC m_dc = nullptr;
};

class CWindowDC {
 public:
  explicit CWindowDC(HWND window) : m_window(window), m_dc(GetDC(window)) {}
  ~CWindowDC() {
    if (m_dc) ReleaseDC(m_window, m_dc);
  }
  CWindowDC(const CWindowDC&) = delete;
  CWindowDC& operator=(const CWindowDC&) = delete;
  HDC Get() const { return m_dc; }

 private:
  HWND m_window;
  HDC m_dc;
};

// A DC compatible with another for reading a bitmap (BitBlt's source).
class CBitmapDC {
 public:
  CBitmapDC(HDC like, HBITMAP bitmap) : m_dc(CreateCompatibleDC(like)), m_old(SelectObject(m_dc, bitmap)) {}
  ~CBitmapDC() {
    SelectObject(m_dc, m_old);
    DeleteDC(m_dc);
  }
  CBitmapDC(const CBitmapDC&) = delete;
  CBitmapDC& operator=(const CBitmapDC&) = delete;
  HDC Get() const { return m_dc; }

 private:
  HDC m_dc;
  HGDIOBJ m_old;
};

// A memory DC with a bitmap of its own, kept from one paint to the next: a control that
// repaints many times a second makes its DCs once, not on every frame.
class CKeptBitmapDC {
 public:
  CKeptBitmapDC() = default;
  ~CKeptBitmapDC() { Reset(); }
  CKeptBitmapDC(const CKeptBitmapDC&) = delete;
  CKeptBitmapDC& operator=(const CKeptBitmapDC&) = delete;
  // Ready for `width` x `height`; false when it could not be made. `remade` says whether the
  // bitmap is new (its pixels undefined).
  bool Ensure(HDC like, int width, int height, bool* remade = nullptr) {
    if (remade) *remade = false;
    if (m_dc && width == m_width && height == m_height) return true;
    Reset();
    if (width <= 0 || height <= 0) return false;
    m_dc = CreateCompatibleDC(like);
    m_bitmap.Reset(CreateCompatibleBitmap(like, width, height));
    if (!m_dc || !m_bitmap) {
      Reset();
      return false;
    }
    m_old = SelectObject(m_dc, m_bitmap.Get());
    m_width = width;
    m_height = height;
    if (remade) *remade = true;
    return true;
  }
  void Reset() {
    if (m_dc) {
      if (m_old) SelectObject(m_dc, m_old);
      DeleteDC(m_dc);
    }
    m_dc = nullptr;
    m_old = nullptr;
    m_bitmap.Reset();
    m_width = m_height = 0;
  }
  HDC Get() const { return m_dc; }

 private:
  HDC m_dc = nullptr;
  CBitmap m_bitmap;
  HGDIOBJ m_old = nullptr;
  int m_width = 0, m_height = 0;
};

// Drawing off screen: everything goes to a bitmap of the target's size and reaches the
// target in one copy when the object ends, so nothing flickers.
class CMemoryDC {
 public:
  CMemoryDC(HDC target, const RECT& area)
      : m_target(target), m_area(area), m_dc(CreateCompatibleDC(target)),
        m_bitmap(CreateCompatibleBitmap(target, area.right - area.left, area.bottom - area.top)),
        m_old(SelectObject(m_dc, m_bitmap.Get())) {
    SetWindowOrgEx(m_dc, area.left, area.top, nullptr);
  }
  ~CMemoryDC() {
    SetWindowOrgEx(m_dc, 0, 0, nullptr);
    BitBlt(m_target, m_area.left, m_area.top, m_area.right - m_area.left, m_area.bottom - m_area.top, m_dc, 0, 0,
           SRCCOPY);
    SelectObject(m_dc, m_old);
    DeleteDC(m_dc);
  }
  CMemoryDC(const CMemoryDC&) = delete;
  CMemoryDC& operator=(const CMemoryDC&) = delete;
  HDC Get() const { return m_dc; }

 private:
  HDC m_target;
  RECT m_area;
  HDC m_dc;
  CBitmap m_bitmap;
  HGDIOBJ m_old;
};

// WM_PAINT for a window that paints itself whole: `paint(dc)` draws into a memory DC of
// the client area, which then goes to the screen in one copy (no flicker).
template <typename PaintFn>
void PaintBuffered(HWND window, PaintFn&& paint) {
  CPaintDC pdc(window);
  RECT r{};
  GetClientRect(window, &r);
  CMemoryDC mem(pdc.Get(), r);
  paint(mem.Get());
}

}  // namespace tovik
