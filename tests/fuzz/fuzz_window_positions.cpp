// The main window's saved place ("hispos") as any text, over any window and work area:
// a place is given only when the window, at its own size, lies strictly inside the work
// area; the history window's places never overflow; nothing crashes on extreme numbers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/WindowPlacement.h"
#include "fuzz_input.h"
#include "settings/HisPos.h"

namespace {

using namespace tovik;

Rect TakeRect(tovik_fuzz::Input& in) {
  Rect r;
  r.left = in.Take<std::int16_t>();
  r.top = in.Take<std::int16_t>();
  r.right = r.left + in.Take<std::uint16_t>() % 8192;
  r.bottom = r.top + in.Take<std::uint16_t>() % 8192;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tovik_fuzz::Input in(data, size);
  const Rect window = TakeRect(in);
  const Rect workArea = TakeRect(in);
  const Rect history = TakeRect(in);
  const std::uint8_t flags = in.Take<std::uint8_t>();
  // The rest is the stored text, as the registry gives it (any characters a wchar_t holds).
  std::wstring hispos;
  while (!in.Empty()) hispos.push_back(static_cast<wchar_t>(in.Take<std::uint16_t>()));

  if (const auto parsed = ParseHisPos(hispos)) {
    if (parsed->left < 0 || parsed->top < 0 || parsed->right < 0 || (parsed->bottom && *parsed->bottom < 0))
      std::abort();
  }
  if (const auto placed = RestoredPlacement(hispos, window, workArea)) {
    if (placed->right - placed->left != window.right - window.left) std::abort();
    if (placed->bottom - placed->top != window.bottom - window.top) std::abort();
    if (placed->left <= workArea.left || placed->top <= workArea.top || placed->right >= workArea.right ||
        placed->bottom >= workArea.bottom)
      std::abort();
    // What is saved at exit reads back as the same place.
    const auto back = ParseHisPos(FormatHisPos(*placed));
    if (!back || back->left != placed->left || back->top != placed->top) std::abort();
  }
  const Rect beside = HistoryPlacement(window, history, (flags & 1) != 0);
  if (beside.right - beside.left != history.right - history.left) std::abort();
  CHistoryFollower follower;
  for (int i = 0; i < 3; ++i) (void)follower.OnMainMoved(window, history, (flags & 2) != 0, (flags & 4) != 0);
  return 0;
}
