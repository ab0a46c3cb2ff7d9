#pragma once
// The UI queue lives in base (settings and the Win32 services use it too); this name stays
// for the files that include it from here.
#include "base/UiQueue.h"
