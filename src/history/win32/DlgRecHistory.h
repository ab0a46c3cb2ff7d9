#pragma once
// The history window (dialog 140): the recordings by day in an owner-painted tree, a
// player (the program's own, decoding MP3 and Opus), and the row actions (play, call, send IM, reveal in
// Explorer, delete to the recycle bin). Created hidden and owned by the main window,
// which fills it at start-up; from then on its rows follow the history store's events.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/HistoryActions.h"
#include "history/HistoryRows.h"
#include "history/HistoryTree.h"
#include "history/RecordEvents.h"
#include "history/RecordStore.h"
#include "history/win32/EasyPlayer.h"
#include "history/win32/TreeCtrlBT.h"
#include "ui/win32/BitmapButton.h"
#include "ui/win32/DialogKeys.h"
#include "ui/win32/Gdi.h"
#include "ui/win32/Window.h"

namespace tovik {

class ISkypeActions;

class CDlgRecHistory : public CDialogBase, public IHistoryRows, public IRecordEvents {
 public:
  struct Services {
    CRecordStore& store;
    // The Skype source's port: call a partner back, open a chat (null: neither is offered).
    ISkypeActions* skype;
    // Full names for a comma-separated list of Skype names; may be empty.
    CHistoryTreeModel::FormatNamesFn formatNames;
    std::function<std::int64_t()> now;  // seconds since 1970 UTC
    // The resolved file of a deleted record when it may go to the recycle bin with it (one
    // of our recordings, named by no other record, on a volume whose bin takes it);
    // nothing: the file stays. Empty: no file goes.
    std::function<std::optional<std::wstring>(const std::wstring& file)> fileToRecycle;
    // The Opus bit rate Options has chosen (kbit/s), for "Convert to Opus..." (empty: the
    // format's default).
    std::function<int()> opusBitrateKbps;
  };

  static constexpr int kMinWidth = 438, kMinHeight = 162;
  static constexpr int kTitleHeight = 22;  // lengths at 100%; the window scales them with its DPI
  static constexpr UINT_PTR kPositionTimer = 1;
  static constexpr UINT kPositionPeriodMs = 500;

  CDlgRecHistory(HINSTANCE instance, Services services);
  ~CDlgRecHistory() override;

  // The modeless dialog, hidden, owned by `owner`.
  bool Create(HWND owner);

  // The start-up fill: every stored record in store order between these two. Inside a
  // fill the rows are made once at EndFill, each day sorted once.
  void BeginFill() override;
  void EndFill() override;
  void InsertRecord(const CRecordItem& record) override;
  void RefreshTotals() override;

  const CHistoryTreeModel& Model() const { return *m_model; }

  // The store's events, on the UI thread: a record added (recorded, recovered), changed or
  // removed (retention, or this window's own change, which its rows show already).
  void OnRecordAdded(const RecordEvent& event) override;
  void OnRecordChanged(const RecordEvent& event) override;
  void OnRecordRemoved(const RecordEvent& event) override;
  // Sends one recording's file to the recycle bin, letting the player give it up first;
  // true when the file is no longer where it was.
  bool RecycleRecording(const std::wstring& file);

 protected:
  INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  using ItemId = CHistoryTreeModel::ItemId;

  BOOL OnInitDialog();
  void OnDestroy();
  void OnCommand(UINT id);
  void Layout();
  int S(int length) const;  // a 100% length at the window's scale
  void LoadScaled();
  void SetScale(int scalePercent);
  void PaintBackground();
  void OnNotify(const NMHDR* header);

  // The item a message names, when it still exists and still carries that recording.
  bool StillThere(ItemId item, ItemId id) const;
  ItemId SelectedRecording() const;
  void UpdatePlayEnabled();

  void OnMenu(ItemId item, ItemId id);
  void OnDelete(ItemId item, ItemId id);
  void OnReveal(ItemId item, ItemId id);
  void OnCall(ItemId id);
  void OnSendIm(ItemId id);

  // The search box, the note, the copy and the keyboard.
  void InitFindAndKeys();
  void OnSearchChanged();
  bool OnShortcut(const MSG& msg);
  void OnEditNote(ItemId item, ItemId id);
  void OnSaveCopy(ItemId id);
  void OnPlayRow(ItemId item, ItemId id);
  // The row's menu at `at` (screen); chosen entries act on the row.
  void ShowRowMenu(ItemId item, ItemId id, POINT at);

  // Converting to Opus: the recordings of `ids` whose file is in another format; then
  // converts them under a progress box, names the new files and recycles the old.
  std::vector<ItemId> ToConvert(const std::vector<ItemId>& ids) const;
  void OnConvert(const std::vector<ItemId>& ids);

  void OnPlay();
  void OnStop();
  void OnPositionTimer();
  void OnPositionTrack(int code);
  void ShowPlayPicture(bool pause);

  HINSTANCE m_instance;
  Services m_services;
  std::unique_ptr<CHistoryTreeModel> m_model;
  CTreeCtrlBT m_tree;
  CEasyPlayer m_player;
  CHistoryPlayback m_playback;
  ItemId m_current = 0;  // the recording last started for playing
  bool m_filling = false;

  CFont m_titleFont;
  int m_scale = 100;  // the skin scale of the window's DPI
  CPictureSet m_closePictures, m_playPictures, m_pausePictures, m_stopPictures, m_speakerPictures;
  CBitmapButton m_close, m_play, m_stop, m_speaker;
  CToolTips m_tips;
  CBrush m_bodyBrush;
  CDialogKeys m_keys;
};

}  // namespace tovik
