/*
 * Converts the main window's saved place between comma-separated text and a HisPos, reading at
 * most four leading integers and writing a Rect as four.
 */
#include "settings/HisPos.h"

#include <cwchar>
#include <vector>

#include "base/Text.h"

namespace tovik {

std::optional<HisPos> ParseHisPos(const std::wstring& text) {
  const std::vector<std::wstring> parts = Split(text, L",");
  if (parts.size() < 3) return std::nullopt;
  int v[4] = {0, 0, 0, 0};
  // Only the first four parts are read. For example, "10,20,300" gives used 3 and no bottom, while
  // "1,2,3,4,5" gives used 4 and ignores the 5.
  const size_t used = parts.size() < 4 ? parts.size() : 4;
  for (size_t i = 0; i < used; ++i) {
    v[i] = ParseLeadingInt(parts[i]);
    if (v[i] < 0) return std::nullopt;
  }
  HisPos pos{v[0], v[1], v[2], std::nullopt};
  if (used == 4) pos.bottom = v[3];
  return pos;
}

std::wstring FormatHisPos(const Rect& r) {
  wchar_t buf[64];
  std::swprintf(buf, 64, L"%d,%d,%d,%d", r.left, r.top, r.right, r.bottom);
  return buf;
}

}  // namespace tovik
