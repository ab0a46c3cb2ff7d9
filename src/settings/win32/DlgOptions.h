#pragma once
// The options dialog: a tab strip over three pages that write each click into the shared
// profile at once. Apply updates the autostart entry, saves and closes; Cancel puts back
// what the dialog opened with, the device in use included.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "audio/input/EndpointList.h"
#include "settings/CaptureRestart.h"
#include "settings/CallProgramSettings.h"
#include "settings/GeneralProfile.h"
#include "settings/OptionsPages.h"
#include "ui/win32/TabStrip.h"
#include "ui/win32/Window.h"

namespace tovik {

// One page: a child dialog whose check boxes and radio buttons show and write the
// profile's settings through the table of OptionsPages.h.
class CDlgSettingsPage : public CDialogBase {
 public:
  CDlgSettingsPage(int templateId, CGeneralProfile& profile) : m_template(templateId), m_profile(profile) {}
  bool Create(HINSTANCE instance, HWND dialog) { return CreateModeless(instance, m_template, dialog); }
  // Where the page notes each setting it writes, for Cancel.
  void SetSnapshot(COptionsSnapshot* snapshot) { m_snapshot = snapshot; }

 protected:
  INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  virtual void OnInit() {}
  // A command the table does not know (buttons, lists); true when handled.
  virtual bool OnOtherCommand(int id, int code) { return false; }
  virtual void OnNotify(const NMHDR& header) {}
  void ShowProfile();
  void Touch(const std::wstring& name) {
    if (m_snapshot) m_snapshot->Touch(name);
  }

  int m_template;
  CGeneralProfile& m_profile;
  COptionsSnapshot* m_snapshot = nullptr;
};

class CDlgGeneralSettings : public CDlgSettingsPage {
 public:
  explicit CDlgGeneralSettings(CGeneralProfile& profile);
};

class CDlgAdvanceSettings : public CDlgSettingsPage {
 public:
  explicit CDlgAdvanceSettings(CGeneralProfile& profile);
};

class CDlgRecordingSettings : public CDlgSettingsPage {
 public:
  CDlgRecordingSettings(CGeneralProfile& profile, CEndpointList& endpoints, CCaptureRestart& restart);
  // The other programs' switch and list; without it both stay empty and disabled.
  void SetCallPrograms(CCallProgramSettings* settings, std::vector<ProgramListEntry> list) {
    m_callPrograms = settings;
    m_programList = std::move(list);
  }

 protected:
  void OnInit() override;
  bool OnOtherCommand(int id, int code) override;
  void OnNotify(const NMHDR& header) override;

 private:
  void FillProgramList();
  void FillDeviceLists();
  void FillList(int listId, const DeviceListSide& side);
  void OnDeviceChosen(int listId);
  void OpenFolder();
  void BrowseFolder();
  void ShowKeepDays();
  void EnableKeepDays();

  CEndpointList& m_endpoints;
  CCaptureRestart& m_restart;
  std::vector<EndpointEntry> m_entries;  // the endpoint list as the lists were filled
  CCallProgramSettings* m_callPrograms = nullptr;
  std::vector<ProgramListEntry> m_programList;
  bool m_fillingPrograms = false;  // the list's own notices while it is filled are no clicks
  bool m_showingDays = false;      // the number box's own change while the page fills it
};

class CDlgOptions : public CDialogBase {
 public:
  // A changed device moves that side of `captures` to it at once.
  CDlgOptions(HINSTANCE instance, CGeneralProfile& profile, CEndpointList& endpoints, IRestartableCaptures& captures);
  ~CDlgOptions() override;
  // Runs the dialog modally over `owner`; the result is not used.
  void Run(HWND owner);
  // The choice of other programs whose calls are recorded, saved by Apply, put back by Cancel.
  void SetCallPrograms(CCallProgramSettings* settings, std::vector<ProgramListEntry> list) {
    m_callPrograms = settings;
    m_programList = std::move(list);
  }

 protected:
  INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnInitDialog();
  void ShowPage(int index);
  void Apply();
  void Cancel();

  HINSTANCE m_instance;
  HWND m_owner = nullptr;
  CGeneralProfile& m_profile;
  CEndpointList& m_endpoints;
  CCaptureRestart m_restart;
  HICON m_icon = nullptr;
  CTabStrip m_tabs;
  std::unique_ptr<CDlgSettingsPage> m_pages[3];
  COptionsSnapshot m_snapshot;
  std::wstring m_micInUse, m_speakerInUse;  // the devices the dialog opened with
  CCallProgramSettings* m_callPrograms = nullptr;
  std::vector<ProgramListEntry> m_programList;
  bool m_otherCallsAtOpen = true;
  std::vector<ProgramChoice> m_choicesAtOpen;
};

}  // namespace tovik
