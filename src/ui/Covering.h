#pragma once
// Whether a part of a window can be seen: covered when the windows above it, together,
// hide every pixel of it. An animation that nobody can see is stopped, so an idle
// program costs nothing.
#include <vector>

#include "base/Geometry.h"

namespace tovik {

// True when the union of `above` holds all of `target`; an empty target counts as covered.
bool RectCovered(const Rect& target, const std::vector<Rect>& above);

}  // namespace tovik
