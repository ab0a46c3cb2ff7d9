#pragma once
// The note box of a recording (dialog IDD_HISTORY_NOTE): the note as it stands, edited
// in a multi-line box; OK gives the text back when it fits the note's limit.
#include <windows.h>

#include <string>

#include "ui/win32/Window.h"

namespace tovik {

class CDlgNote : public CDialogBase {
 public:
  // True on OK, with the text in `note`.
  bool Run(HINSTANCE instance, HWND owner, std::wstring& note);

 protected:
  INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  std::wstring m_note;
};

}  // namespace tovik
