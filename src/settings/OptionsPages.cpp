/*
 * Maps each option control to the profile setting it shows and writes, using one table of rows
 * built on first use. Lookups search that table by id or by page. ClickedValue, WriteClick and
 * ShowsChecked convert between a control's checked state and the profile's numbers, all going
 * through SetNumberSetting by value name. COptionsSnapshot copies the named settings when the
 * dialog opens and puts back only the names later marked as touched. BuildDeviceLists,
 * KeepDaysEntered and DropDownWidth hold the Recording page's rules in a form that does not depend
 * on Win32.
 */
#include "settings/OptionsPages.h"

#include <algorithm>
#include <initializer_list>

#include "base/Text.h"
#include "history/Retention.h"

namespace tovik {

namespace {

using namespace options_id;

// Pairs a control with the dialog template id of its page, which is what OptionControlsOfPage
// filters on.
struct Row {
  int page;
  OptionControl control;
};

// A check box is not a radio, has index 0 and group size 1, and is never negated.
OptionControl Check(int id, const wchar_t* setting) { return OptionControl{id, setting, false, 0, 1, false}; }

// Indexes follow the list order from 0. For example, {kBothSides, kMySide, kRemoteSide} gives
// indexes 0, 1 and 2, so clicking kRemoteSide stores recside 2.
std::vector<Row> Radios(int page, std::initializer_list<int> ids, const wchar_t* setting,
                        bool negated = false) {
  std::vector<Row> rows;
  int index = 0;
  for (int id : ids) rows.push_back({page, OptionControl{id, setting, true, index++, int(ids.size()), negated}});
  return rows;
}

// Built once by a function-local static. FindOptionControl returns the first row with an id, so a
// repeated id would only ever find its first row.
const std::vector<Row>& Table() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> r = {
        {kGeneralPage, Check(kAutoStart, L"autostart")},
        {kGeneralPage, Check(kNotifyConversation, L"notifycov")},
        {kGeneralPage, Check(kNotifyFinish, L"notifyfinish")},
        {kGeneralPage, Check(kNotifyHistory, L"notifyhistory")},
        {kGeneralPage, Check(kStartHidden, L"starthide")},
        {kGeneralPage, Check(kUpdateCheck, L"updatecheck")},
        {kRecordingPage, Check(kDeleteOld, L"deleteold")},
    };
    auto add = [&r](std::vector<Row> more) { r.insert(r.end(), more.begin(), more.end()); };
    add(Radios(kRecordingPage, {kAutoRecord, kManualRecord}, L"rectype", true));
    add(Radios(kRecordingPage, {kBothSides, kMySide, kRemoteSide}, L"recside"));
    add(Radios(kRecordingPage, {kCaptureSkype, kCaptureDevices}, L"capf"));
    // These groups use consecutive ids counted from a first id. For example, amode's three radios
    // are 1042, 1043 and 1044.
    const int mode = kModeFirst, rate = kBitRateFirst, sample = kSampleRateFirst;
    add(Radios(kQualityPage, {mode, mode + 1, mode + 2}, L"amode"));
    add(Radios(kQualityPage, {rate, rate + 1, rate + 2, rate + 3, rate + 4, rate + 5}, L"abitrate"));
    add(Radios(kQualityPage, {sample, sample + 1, sample + 2, sample + 3}, L"asample"));
    add(Radios(kQualityPage, {kFormatFirst, kFormatFirst + 1}, L"aformat"));
    const int opus = kOpusBitRateFirst;
    add(Radios(kQualityPage, {opus, opus + 1, opus + 2, opus + 3}, L"obitrate"));
    return r;
  }();
  return rows;
}

}  // namespace

// Names not listed here are ignored. Settings stored as flags take the low byte of v through the
// uint8_t cast; the others take v as given.
void SetNumberSetting(CGeneralProfile& p, const std::wstring& name, int v) {
  const auto flag = static_cast<std::uint8_t>(v);
  if (name == L"autostart") p.autostart = flag;
  else if (name == L"notifycov") p.notifycov = flag;
  else if (name == L"notifyfinish") p.notifyfinish = flag;
  else if (name == L"notifyhistory") p.notifyhistory = flag;
  else if (name == L"starthide") p.starthide = flag;
  else if (name == L"rectype") p.rectype = flag;
  else if (name == L"recside") p.recside = v;
  else if (name == L"capf") p.capf = v;
  else if (name == L"amode") p.amode = v;
  else if (name == L"abitrate") p.abitrate = v;
  else if (name == L"asample") p.asample = v;
  else if (name == L"aformat") p.aformat = v;
  else if (name == L"obitrate") p.obitrate = v;
  else if (name == L"deleteold") p.deleteold = flag;
  else if (name == L"keepdays") p.keepdays = v;
  else if (name == L"updatecheck") p.updatecheck = flag;
}

namespace {

// The numeric settings Take records, each read through profile.Number. Restore can only put back
// numbers whose names appear here.
const wchar_t* const kSnapshotNumbers[] = {L"autostart", L"notifycov", L"notifyfinish", L"notifyhistory",
                                           L"starthide", L"rectype",   L"recside",      L"capf",
                                           L"amode",     L"abitrate",  L"asample",      L"deleteold",
                                           L"keepdays",  L"aformat",   L"obitrate",
                                           L"updatecheck"};

}  // namespace

// A linear search over the table, giving a copy of the first matching control.
std::optional<OptionControl> FindOptionControl(int id) {
  for (const Row& r : Table())
    if (r.control.id == id) return r.control;
  return std::nullopt;
}

std::vector<OptionControl> OptionControlsOfPage(int pageTemplate) {
  std::vector<OptionControl> out;
  for (const Row& r : Table())
    if (r.page == pageTemplate) out.push_back(r.control);
  return out;
}

// For the negated group, index 0 gives 1 and any other index gives 0. For example, kManualRecord
// (index 1) stores rectype 0. Other radios store their index.
int ClickedValue(const OptionControl& control, bool checked) {
  if (!control.radio) return checked ? 1 : 0;
  if (control.negated) return control.index == 0 ? 1 : 0;
  return control.index;
}

bool WriteClick(CGeneralProfile& profile, int id, bool checked) {
  const auto control = FindOptionControl(id);
  if (!control) return false;
  // A radio button that was unchecked (another of its group took the mark) writes nothing.
  if (control->radio && !checked) return true;
  SetNumberSetting(profile, control->setting, ClickedValue(*control, checked));
  return true;
}

// A setting the profile has no number for reads as 0. For a plain radio group, the control whose
// index equals the value is checked: recside 2 checks kRemoteSide.
bool ShowsChecked(const CGeneralProfile& profile, const OptionControl& control) {
  const int value = profile.Number(control.setting).value_or(0);
  if (!control.radio) return value != 0;
  // The "rectype" group shows its negation: any non-zero value is automatic (index 0).
  const int index = control.negated ? (value != 0 ? 0 : 1) : value;
  return index == control.index;
}

// Clearing the touched list means each opening starts with nothing to restore. Numbers missing
// from the profile are recorded as 0.
void COptionsSnapshot::Take(const CGeneralProfile& profile) {
  m_numbers.clear();
  m_texts.clear();
  m_touched.clear();
  for (const wchar_t* name : kSnapshotNumbers) m_numbers.emplace_back(name, profile.Number(name).value_or(0));
  m_texts = {{L"sfolder", profile.sfolder.Get()},
             {L"defmic", profile.defmic.Get()},
             {L"defspk", profile.defspk.Get()},
             {L"defmicID", profile.defmicID.Get()},
             {L"defspkID", profile.defspkID.Get()}};
}

// Each name is kept once, so repeated clicks on a control add nothing new.
void COptionsSnapshot::Touch(const std::wstring& name) {
  if (!Touched(name)) m_touched.push_back(name);
}

bool COptionsSnapshot::Touched(const std::wstring& name) const {
  return std::find(m_touched.begin(), m_touched.end(), name) != m_touched.end();
}

// Only touched names are written back: numbers through SetNumberSetting, texts by name. A touched
// name that was never recorded here changes nothing.
void COptionsSnapshot::Restore(CGeneralProfile& profile) const {
  for (const auto& [name, value] : m_numbers)
    if (Touched(name)) SetNumberSetting(profile, name, value);
  for (const auto& [name, value] : m_texts) {
    if (!Touched(name)) continue;
    if (name == L"sfolder") profile.sfolder = value;
    else if (name == L"defmic") profile.defmic = value;
    else if (name == L"defspk") profile.defspk = value;
    else if (name == L"defmicID") profile.defmicID = value;
    else if (name == L"defspkID") profile.defspkID = value;
  }
}

// Each side's matched is a position within that side's entries, not an index into endpoints. Only
// the first equal name is taken because of the !side.matched test, and an empty wanted name
// matches nothing. For example, [render A, capture B, capture C] with wantedMic "C" gives
// mic.endpoints {1, 2}, matched 1 and selected 1.
DeviceLists BuildDeviceLists(const std::vector<EndpointEntry>& endpoints, const std::wstring& wantedMic,
                             const std::wstring& wantedSpeaker) {
  DeviceLists lists;
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    const EndpointEntry& e = endpoints[i];
    const bool capture = e.flow == EndpointFlow::Capture;
    DeviceListSide& side = capture ? lists.mic : lists.speaker;
    const std::wstring& wanted = capture ? wantedMic : wantedSpeaker;
    if (!side.matched && !wanted.empty() && e.name == wanted) side.matched = side.endpoints.size();
    side.endpoints.push_back(i);
  }
  lists.mic.selected = lists.mic.matched.value_or(0);
  lists.speaker.selected = lists.speaker.matched.value_or(0);
  return lists;
}

// Only digits are allowed after trimming, so signs and inner spaces are rejected. The four-digit
// limit keeps std::stoi well inside int. For example, " 30 " gives 30, while "12a" and "" give
// nullopt.
std::optional<int> KeepDaysEntered(const std::wstring& text) {
  const std::wstring t = TrimW(text);
  if (t.empty() || t.size() > 4 || t.find_first_not_of(L"0123456789") != std::wstring::npos) return std::nullopt;
  const int days = std::stoi(t);
  if (days < kKeepDaysMin || days > kKeepDaysMax) return std::nullopt;
  return days;
}

// With no names, the width is kMinDropDownWidth.
int DropDownWidth(const std::vector<int>& nameWidths) {
  int widest = kMinDropDownWidth;
  for (int w : nameWidths) widest = std::max(widest, w);
  return widest;
}

}  // namespace tovik
