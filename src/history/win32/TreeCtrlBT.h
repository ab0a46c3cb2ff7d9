#pragma once
// The history window's list: the tree of the history model (totals, days, recordings)
// shown as rows that this window paints itself (20-pixel rows, Arial, the totals badge,
// direction pictures, the rounded selection and the row icons). It holds no copy of the
// rows: it reads them from the model, so a history of any size costs one pass to lay out
// (a system tree control under Wine needs seconds for 100,000 items). Clicks on the row
// icons and right clicks become the window's messages, posted to the parent with the
// row's item (its model id) in wParam and lParam.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "base/Messages.h"
#include "history/HistoryTree.h"
#include "ui/win32/Accessible.h"
#include "ui/win32/Gdi.h"
#include "ui/win32/Window.h"

namespace tovik {

class CTreeCtrlBT : public CWindowBase {
 public:
  using ItemId = CHistoryTreeModel::ItemId;
  // Lengths at 100%; the list scales them with its window's DPI (see SetScale).
  static constexpr int kRowHeight = 20;
  static constexpr int kIconSize = 14;
  // Distances of the row icons from the right edge: [far, near).
  static constexpr int kDeleteFar = 19, kDeleteNear = 5;
  static constexpr int kFolderFar = 39, kFolderNear = 25;
  enum Icon { NoIcon = 0, DeleteIcon = 1, FolderIcon = 2 };

  // A child of `parent` with the control id `id`; `model` outlives it; `now` gives the
  // present for "Today"; `selected` runs after each change of the selection.
  bool Create(HWND parent, int id, HINSTANCE instance, const CHistoryTreeModel* model,
              std::function<std::int64_t()> now, std::function<void()> selected);

  // The rows follow the model again (after records came or went).
  void Rebuild();
  ItemId Selected() const { return m_selected; }
  void Select(ItemId item);
  void InvalidateItem(ItemId item) const;
  void InvalidateTop() const { InvalidateItem(m_model ? m_model->Top() : 0); }
  static Icon IconAt(int x, int clientWidth, int scalePercent = 100);
  // The pictures, fonts and lengths of a skin scale (percent); 100 until set.
  void SetScale(int scalePercent);
  // Back to the first row (after the search changed what is shown).
  void ShowTop() { ScrollTo(0); }
  // The row of a shown item in screen coordinates; false when it is not shown.
  bool RowRect(ItemId item, RECT& screen) const;

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  int S(int length) const;  // a 100% length at the list's scale
  void LoadScaled();
  int RowHeight() const { return S(kRowHeight); }
  void Paint(HDC dc, const RECT& client);
  void PaintRow(HDC dc, ItemId item, const RECT& row, bool selected);
  void PaintRowIcon(HDC dc, const RECT& row, Icon icon, bool usual) const;
  int RowOf(ItemId item) const;  // -1 when not shown
  ItemId ItemAt(POINT p) const;
  bool IsRecording(ItemId item) const;
  int VisibleRows() const;
  void ScrollTo(int firstRow);
  void UpdateScrollBar();
  void OnMouseMove(POINT p);
  void OnMouseLeave();
  void OnLeftDown(POINT p);
  void OnRightDown(POINT p);
  void OnKey(UINT key);
  void PostForSelected(UINT msg) const;
  void EnsureVisible(int row);

  // What a screen reader reads: the list, its rows as list items (child n is row n-1).
  class CRows final : public CAccessibleSource {
   public:
    explicit CRows(CTreeCtrlBT& list) : m_list(list) {}
    long AccChildCount() override;
    std::wstring AccName(long child) override;
    long AccRole(long child) override;
    long AccState(long child) override;
    bool AccLocation(long child, RECT& screen) override;
    long AccFocus() override;
    long AccSelection() override;
    bool AccSelect(long child, long flags) override;
    std::wstring AccDefaultAction(long child) override;
    bool AccDoDefaultAction(long child) override;
    long AccHitTest(POINT screen) override;

   private:
    ItemId Item(long child) const;
    CTreeCtrlBT& m_list;
  };

  const CHistoryTreeModel* m_model = nullptr;
  std::function<std::int64_t()> m_now;
  std::function<void()> m_onSelect;
  std::vector<ItemId> m_rows;  // the shown order: top, each day followed by its recordings
  std::vector<int> m_rowOf;    // row index by model id, -1 for none
  int m_first = 0;             // the row at the top of the window
  ItemId m_selected = 0;
  HINSTANCE m_instance = nullptr;
  int m_scale = 100;
  CFont m_font, m_bold, m_badgeFont;
  CBitmap m_dir[8];  // in new, in seen, out new, out seen; then the same on the selection
  CBitmap m_delete, m_deleteAlt, m_folder, m_folderAlt;
  ItemId m_hoverItem = 0;  // the row whose icon position the mouse is over
  Icon m_hoverIcon = NoIcon;
  bool m_tracking = false;
  int m_wheel = 0;
  CRows m_rowsForReaders{*this};
  CAccessibleHost m_accessible;
};

// From the keyboard, with the selected recording's item in wParam and lParam as above:
// Enter or the screen reader's default action plays it, F2 edits its note, the menu key
// (or Shift+F10) opens its menu beside the row.
constexpr UINT WM_HISTORY_PLAYROW = 0x847;
constexpr UINT WM_HISTORY_NOTE = 0x848;
constexpr UINT WM_HISTORY_MENU_KEYS = 0x849;

}  // namespace tovik
