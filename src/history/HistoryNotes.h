#pragma once
// A recording's note as the user writes it in the history window: how long it may be,
// how its line breaks are kept, and the edit that goes through the store and the list.
#include <cstddef>
#include <string>
#include <string_view>

#include "history/HistoryTree.h"
#include "history/RecordStore.h"

namespace tovik {

// Characters (code points, so a character outside the basic plane counts once).
constexpr std::size_t kNoteMaxChars = 1000;
// UTF-16 units the note box accepts: the longest note made of pairs only.
constexpr std::size_t kNoteMaxUnits = 2 * kNoteMaxChars;

std::size_t NoteLength(std::wstring_view note);

// The note as it is stored: blanks at both ends dropped, and every line break (CR, LF or
// both) as CR LF, the only break the history file keeps (an XML reader turns a lone CR
// into LF, and the file marks only CR LF pairs).
std::wstring NormalizeNote(std::wstring_view note);

enum class NoteEdit {
  Saved,     // in the store, saved, and in the list
  Unsaved,   // in the store and the list; the file could not be written (the next save retries)
  Same,      // the note was already this text: nothing to do
  TooLong,   // more than kNoteMaxChars: nothing changed
  NotFound,  // no such recording in the list or the store: nothing changed
};

// Sets the note of the recording `id` in the store first and then in the model.
NoteEdit EditNote(CRecordStore& store, CHistoryTreeModel& model, CHistoryTreeModel::ItemId id,
                  std::wstring_view note);

}  // namespace tovik
