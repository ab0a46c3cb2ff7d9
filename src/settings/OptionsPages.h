#pragma once
// What the options dialog's controls mean: which setting each check box and radio button
// writes, how a page shows the profile, what Cancel puts back, and how the microphone and
// speaker lists are filled from the endpoint list. The Win32 pages only move values
// between these rules and their controls.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/input/EndpointList.h"
#include "settings/GeneralProfile.h"

namespace tovik {

// Control ids of the three pages (the dialog templates use the same numbers).
namespace options_id {
constexpr int kGeneralPage = 143, kRecordingPage = 144, kQualityPage = 145;  // dialog templates
constexpr int kAutoStart = 1021, kHiddenCheck = 1022, kNotifyConversation = 1029, kNotifyFinish = 1030,
              kNotifyHistory = 1058, kStartHidden = 1062, kUpdateCheck = 1097;
constexpr int kAutoRecord = 1032, kManualRecord = 1033;
constexpr int kBothSides = 1034, kMySide = 1035, kRemoteSide = 1055;
constexpr int kCaptureSkype = 1081, kCaptureDevices = 1082;
constexpr int kMicList = 1084, kSpeakerList = 1085;
constexpr int kFolderEdit = 1037, kOpenFolder = 1036, kBrowseFolder = 1027;
constexpr int kModeFirst = 1042, kBitRateFirst = 1045, kSampleRateFirst = 1051;
constexpr int kFormatFirst = 1091, kOpusBitRateFirst = 1093;
constexpr int kDeleteOld = 1088, kKeepDays = 1089;
}  // namespace options_id

// A check box writes 0 or 1; a radio button its group's index, turned into the setting's
// value (the "rectype" group is the negation: index 0 "Automatically" is rectype 1).
struct OptionControl {
  int id = 0;
  const wchar_t* setting = L"";
  bool radio = false;
  int index = 0;  // position within its radio group
  int groupSize = 1;
  bool negated = false;
};

// Every control that writes a setting when clicked; nullopt for any other id.
std::optional<OptionControl> FindOptionControl(int id);
// The controls of a page (dialog template 143, 144 or 145) that show a setting.
std::vector<OptionControl> OptionControlsOfPage(int pageTemplate);

// The value a click stores: a check box's state, or the radio's index through its group.
int ClickedValue(const OptionControl& control, bool checked);
// Writes the clicked control's value into the profile; false for an id that writes nothing.
bool WriteClick(CGeneralProfile& profile, int id, bool checked);
// Sets one of the numeric settings the pages change, by its value name.
void SetNumberSetting(CGeneralProfile& profile, const std::wstring& name, int value);
// Whether the control shows as checked for the profile's current values.
bool ShowsChecked(const CGeneralProfile& profile, const OptionControl& control);

// The settings the dialog can change, taken when it opens; Cancel puts back those the
// dialog touched, so nothing the user cancelled is used or written by a later save, and
// a value another part of the program changed meanwhile (the capture fallback's "capf",
// say) is left as it is.
class COptionsSnapshot {
 public:
  void Take(const CGeneralProfile& profile);
  // The dialog wrote this setting (by its value name).
  void Touch(const std::wstring& name);
  bool Touched(const std::wstring& name) const;
  void Restore(CGeneralProfile& profile) const;

 private:
  std::vector<std::pair<std::wstring, int>> m_numbers;
  std::vector<std::pair<std::wstring, std::wstring>> m_texts;
  std::vector<std::wstring> m_touched;
};

// "Delete recordings older than N days": the number box's text as "keepdays", or nothing
// while it holds no whole number from 1 to 3650 (the setting then keeps its last value).
std::optional<int> KeepDaysEntered(const std::wstring& text);

// The MIC and SPK drop-down lists: capture endpoints in the first, render endpoints in
// the second, each in the endpoint list's order. Each entry keeps its endpoint, so a
// choice takes that endpoint's own ID and kind even when a render and a capture endpoint
// share the name.
struct DeviceListSide {
  std::vector<std::size_t> endpoints;  // indexes into the endpoint list, one per entry
  std::size_t selected = 0;            // the entry to select (the first when none matched)
  std::optional<std::size_t> matched;  // the entry whose name equals the wanted name
};
struct DeviceLists {
  DeviceListSide mic, speaker;
};

// `wantedMic` is "defmic" or, when empty, the default capture endpoint's name; the same for
// the speaker. Names compare exactly; the first endpoint of that name and kind matches.
DeviceLists BuildDeviceLists(const std::vector<EndpointEntry>& endpoints, const std::wstring& wantedMic,
                             const std::wstring& wantedSpeaker);

// The drop-down's width: its widest name, at least 80 pixels.
constexpr int kMinDropDownWidth = 80;
int DropDownWidth(const std::vector<int>& nameWidths);

}  // namespace tovik
