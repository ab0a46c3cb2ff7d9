#pragma once
// The history window's list: a tree control over the template's SysTreeView32 that paints
// every row itself from the history tree model (20-pixel rows, Arial, the totals badge,
// direction pictures, the rounded selection and the row icons), and turns clicks on the
// row icons and right clicks into the window's messages.
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>

#include "history/HistoryTree.h"
#include "ui/win32/Gdi.h"
#include "ui/win32/Window.h"

namespace tovik {

constexpr UINT WM_HISTORY_DELETE = 0x844;
constexpr UINT WM_HISTORY_REVEAL = 0x845;
constexpr UINT WM_HISTORY_MENU = 0x846;

class CTreeCtrlBT : public CSubclassedControl {
 public:
  static constexpr int kRowHeight = 20;
  static constexpr int kIconSize = 14;
  // Distances of the row icons from the right edge: [far, near).
  static constexpr int kDeleteFar = 19, kDeleteNear = 5;
  static constexpr int kFolderFar = 39, kFolderNear = 25;
  enum Icon { NoIcon = 0, DeleteIcon = 1, FolderIcon = 2 };

  CTreeCtrlBT() = default;
  // Takes over the control; `model` outlives it; `now` gives the present for "Today".
  bool Attach(HWND tree, HINSTANCE instance, const CHistoryTreeModel* model, std::function<std::int64_t()> now);

  // The model's id an item carries; 0 for none.
  CHistoryTreeModel::ItemId IdOf(HTREEITEM item) const;
  void InvalidateItem(HTREEITEM item) const;
  static Icon IconAt(int x, int clientWidth);

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void Paint(HDC dc, const RECT& client);
  void PaintRow(HDC dc, HTREEITEM item, const RECT& row, bool selected);
  void PaintRowIcon(HDC dc, const RECT& row, Icon icon, bool usual) const;
  void OnMouseMove(POINT p);
  void OnMouseLeave();
  bool OnLeftDown(POINT p);
  bool OnRightDown(POINT p);
  HTREEITEM RowAt(POINT p) const;

  const CHistoryTreeModel* m_model = nullptr;
  std::function<std::int64_t()> m_now;
  CFont m_font, m_bold, m_badgeFont;
  CBitmap m_dir[8];  // in new, in seen, out new, out seen; then the same on the selection
  CBitmap m_delete, m_deleteAlt, m_folder, m_folderAlt;
  HTREEITEM m_hoverItem = nullptr;  // the row whose icon position the mouse is over
  Icon m_hoverIcon = NoIcon;
  bool m_tracking = false;
};

}  // namespace tovik
