/*
 * Measures, normalizes and applies a recording's note. EditNote normalizes first, so the length
 * limit and the "same" check both see the text as it would be stored. The store is changed before
 * the list, and the list changes only when the store did.
 */
#include "history/HistoryNotes.h"

#include "base/Text.h"

namespace tovik {

std::size_t NoteLength(std::wstring_view note) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < note.size(); ++i) {
    const auto c = static_cast<std::uint32_t>(note[i]);
    // A high surrogate followed by a low one is one character.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < note.size()) {
      const auto d = static_cast<std::uint32_t>(note[i + 1]);
      if (d >= 0xDC00 && d <= 0xDFFF) ++i;
    }
    ++n;
  }
  return n;
}

std::wstring NormalizeNote(std::wstring_view note) {
  const std::wstring trimmed = TrimW(note);
  std::wstring out;
  out.reserve(trimmed.size() + 8);
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    const wchar_t c = trimmed[i];
    if (c == L'\r' || c == L'\n') {
      out += L"\r\n";
      // "a\rb", "a\nb" and "a\r\nb" all become "a\r\nb", while "a\r\r\nb" keeps two breaks.
      if (c == L'\r' && i + 1 < trimmed.size() && trimmed[i + 1] == L'\n') ++i;
      continue;
    }
    out += c;
  }
  return out;
}

NoteEdit EditNote(CRecordStore& store, CHistoryTreeModel& model, CHistoryTreeModel::ItemId id,
                  std::wstring_view note) {
  const CRecordItem* record = model.Record(id);
  if (!record) return NoteEdit::NotFound;
  std::wstring text = NormalizeNote(note);
  // The text is counted after normalizing, so each lone CR or LF counts as two characters, because
  // it is now CR LF.
  if (NoteLength(text) > kNoteMaxChars) return NoteEdit::TooLong;
  if (text == record->note) return NoteEdit::Same;
  const StoreResult result = store.SetNote(*record, text);
  // The list shows only what the store holds.
  if (result == StoreResult::Unchanged) return NoteEdit::NotFound;
  model.SetNote(id, std::move(text));
  return result == StoreResult::Saved ? NoteEdit::Saved : NoteEdit::Unsaved;
}

}  // namespace tovik
