#pragma once
// The controls of the main window (dialog 102) over its skin: the pictures they show,
// where they sit in normal mode, and how the status, the duration and the meters look.
// The dialog forwards its painting and owner-draw messages here.
#include <windows.h>

#include <array>
#include <functional>
#include <string>

#include "app/StatusLine.h"
#include "base/Geometry.h"
#include "ui/win32/BitmapButton.h"
#include "ui/win32/Controls.h"
#include "ui/win32/Gdi.h"
#include "ui/win32/Skin.h"

namespace tovik {

class CMainControls {
 public:
  struct Links {
    std::wstring companionPage;                                // the strip's entries and label 1008
    std::function<void(const std::wstring& address)> open;     // the shell's "open"
  };

  CMainControls(HINSTANCE instance, Links links);
  CMainControls(const CMainControls&) = delete;
  CMainControls& operator=(const CMainControls&) = delete;

  // Takes over the template's controls, gives them pictures, tooltips and places, sizes
  // the window to its skin and gives it the skin's shape.
  void Attach(HWND dialog);

  // Forwarded messages; each returns true when it handled the message.
  bool OnDrawItem(const DRAWITEMSTRUCT& item) const;
  bool OnNotify(const NMHDR* header) { return m_tips.OnNotify(header); }
  void Paint();  // WM_PAINT

  void SetStatus(StatusKind kind);
  void SetDuration(std::int64_t seconds, StatusKind kind);
  void SetRecordButton(bool recording);
  void SetPauseButton(bool enabled, bool paused);
  void SetLevel(int meterId, std::int64_t level);
  void ResetMeters();
  void SetPinned(bool pinned);
  // Hides the strip and its Close ad button for the rest of the run.
  void CloseAd();
  // The main window was hidden or shown: the link strip sleeps while nobody can see it.
  void StripShown(bool shown) { shown ? m_strip.Wake() : m_strip.Sleep(); }
  bool AdClosed() const { return m_adClosed; }

  // Docked to Skype: the strip's picture, built at this width from its four pieces,
  // becomes the background and the shape (white is transparent), and the recording
  // controls, meters, duration and the History, Options and Help buttons move onto its
  // middle piece. The controls the strip has no room for are the docking controller's.
  void SetDocked(int width);
  // Back to the skin, its shape and the normal places.
  void SetNormal();
  bool Docked() const { return m_dockedWidth != 0; }

  // WM_DPICHANGED: the pictures, fonts and places for the new DPI, at the corner of the
  // rectangle Windows suggests.
  void OnDpiChanged(int dpi, const Rect& suggested);

  HBITMAP Skin() const { return m_skin.Get(); }
  HICON Icon() const { return m_icon; }

 private:
  void Layout();
  void LoadPictures(int scale);
  void PlaceControls(bool docked);
  void SetShape(HBITMAP picture, COLORREF transparent);

  HINSTANCE m_instance;
  Links m_links;
  HWND m_dialog = nullptr;
  HICON m_icon = nullptr;  // shared resource icon: not destroyed
  CBitmap m_skin;
  CSkinBackground m_background;
  CFont m_textFont, m_durationFont, m_stripFont, m_dockDurationFont;
  CBitmap m_dockLeft, m_dockRight, m_dockMiddle, m_dockFiller;  // the strip's pieces
  CBitmap m_docked;                                              // the strip at m_dockedWidth
  int m_dockedWidth = 0;                                         // 0: normal mode
  int m_scale = 100;         // the skin scale of the window's DPI
  int m_pictureScale = 100;  // the scale of the pictures loaded (100 while docked)

  CPictureSet m_hide, m_stick, m_closeAd, m_start, m_stop, m_pause, m_history, m_options, m_help;
  CPictureSet m_unpinned, m_pinned, m_mic, m_speaker;
  CPictureSet m_dockHistory, m_dockOptions, m_dockHelp;

  CToolTips m_tips;
  // Hide, Stick, Top-most, Close ad, Record, Pause, History, Options, Help, mic icon, speaker icon.
  std::array<CBitmapButton, 11> m_buttons;
  CLevelMeter m_micMeter, m_spkMeter;
  CSkinLabel m_status, m_duration;
  CHyperlinkLabel m_adLabel;
  CLinkStrip m_strip;
  bool m_adClosed = false;
};

}  // namespace tovik
