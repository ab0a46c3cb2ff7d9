#pragma once
// The window messages the main window receives, and the port through which the level
// meters post them. The program's own events reach the UI thread as typed calls through
// the one UI queue (base/UiQueue.h); only these numbers remain, where something outside
// the program or the toolkit relies on them.
#include <cstdint>
#include <functional>

namespace tovik {

// The level meters: posted for every audio packet from the capture and receive threads,
// where a posted closure would allocate; the latest level is all that matters.
constexpr unsigned WM_DEVICE_LEVEL_SPK = 0x448;
constexpr unsigned WM_DEVICE_LEVEL_MIC = 0x449;
constexpr unsigned WM_TRAY_NOTIFY = 0x501;
constexpr unsigned WM_STREAM_LEVEL_MIC = 0x511;
constexpr unsigned WM_STREAM_LEVEL_SPK = 0x512;
// Skype's main window state (wParam SKYPE_WINDOW_MINIMIZED or _NORMAL) for the docked
// strip, as the Skype client reports it; the docking tests post it to the window from outside.
constexpr unsigned WM_SKYPE_WINDOW = 0x60D;

// The program's own messages, which nothing outside it sends. The history list's row
// requests keep their numbers; the rest sit at WM_APP (0x8000) and up, clear of the
// numbers above, which are the contract with Skype's side and the devices.
constexpr unsigned WM_HISTORY_DELETE = 0x844;
constexpr unsigned WM_HISTORY_REVEAL = 0x845;
constexpr unsigned WM_HISTORY_MENU = 0x846;
constexpr unsigned WM_UI_TASKS = 0x8000 + 0x123;          // the UI queue's posted work

// The main window's timer ids.
constexpr std::uintptr_t kDurationTimerId = 1;
constexpr std::uintptr_t kDockingTimerId = 201;
constexpr std::uintptr_t kRetentionTimerId = 202;  // hourly look whether the daily pass is due
constexpr std::uintptr_t kFirstUiTaskTimerId = 0x7000;  // and up: one per pending RunAfter

// Posts (never sends) a message to the main window. Thread-safe in the Win32 adapter
// (PostMessageW); tests record what was posted.
using PostToMainWindow = std::function<void(unsigned msg, std::intptr_t wParam, std::intptr_t lParam)>;

}  // namespace tovik
