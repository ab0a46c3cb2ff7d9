/*
 * Edits one record's note in a modal box. Run copies the note in, and only an OK whose text passes
 * the length check copies it back, so Cancel leaves the caller's string untouched.
 */
#include "history/win32/DlgNote.h"

#include "base/UiPort.h"
#include "history/HistoryNotes.h"
#include "resource.h"

namespace tovik {

bool CDlgNote::Run(HINSTANCE instance, HWND owner, std::wstring& note) {
  m_note = note;
  if (RunModal(instance, IDD_HISTORY_NOTE, owner) != IDOK) return false;
  note = m_note;
  return true;
}

INT_PTR CDlgNote::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      const HWND edit = GetDlgItem(Hwnd(), IDC_NOTE_TEXT);
      // In UTF-16 units: room for the longest note; the limit in characters is checked at OK.
      SendMessageW(edit, EM_LIMITTEXT, kNoteMaxUnits, 0);
      SetWindowTextW(edit, m_note.c_str());
      SendMessageW(edit, EM_SETSEL, 0, -1);
      SetFocus(edit);
      // FALSE keeps the dialog manager from moving the focus off the edit control set above.
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        const HWND edit = GetDlgItem(Hwnd(), IDC_NOTE_TEXT);
        // The extra unit is room for the terminator GetWindowTextW writes; resizing to the count
        // it returns drops it.
        std::wstring text(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
        // The limit is judged on the normalized text, but the text as typed is what is kept.
        if (NoteLength(NormalizeNote(text)) > kNoteMaxChars) {
          MessageBoxW(Hwnd(), L"A note holds at most 1000 characters.", kProductTitle, MB_OK | MB_ICONEXCLAMATION);
          // The box stays open with the text intact, so the note can be shortened and OK pressed
          // again.
          SetFocus(edit);
          return TRUE;
        }
        m_note = std::move(text);
        EndDialog(Hwnd(), IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(Hwnd(), IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace tovik
