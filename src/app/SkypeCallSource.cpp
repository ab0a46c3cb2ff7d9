#include "app/SkypeCallSource.h"

namespace tovik {

CallReport CSkypeCallSource::Report(const std::wstring& id, int status) const {
  ICallModel& calls = m_client.Calls();
  CallReport report;
  report.source = CallSource::SkypeClient;
  report.id = id;
  report.partner = calls.PartnerOf(id);
  report.onHold = status == CALL_ONHOLD;
  report.incoming = calls.IsIncoming();
  report.family = CallProgramFamily::Skype;
  return report;
}

void CSkypeCallSource::OnCallChanged(const CallChange& change) {
  // A call the full table does not hold is not followed.
  if (change.slot < 0 || change.slot >= kCallSlots) return;
  SeenCall& seen = m_seen[change.slot];
  if (change.what == CallChange::What::Partner) {
    // The partner of a live call, learnt after its status.
    if (seen.id == change.id && CallIsLive(seen.status)) m_calls.CallChanged(Report(change.id, seen.status));
    return;
  }
  const int status = change.status;
  // A newer Skype's status poll reports INPROGRESS again every second: only the change
  // into it is a call that began (also back from hold).
  const bool entered = status == CALL_INPROGRESS && !(seen.status == CALL_INPROGRESS && seen.id == change.id);
  seen.id = change.id;
  seen.status = status;
  if (status == CALL_INPROGRESS) {
    if (entered) m_calls.CallBegan(Report(change.id, status));
    else m_calls.CallChanged(Report(change.id, status));
  } else if (status == CALL_ONHOLD) {
    m_calls.CallChanged(Report(change.id, status));
  } else if (CallHasEnded(status)) {
    ICallModel& calls = m_client.Calls();
    CallReport report = Report(change.id, status);
    report.lastCall = !calls.AnyActive();
    m_calls.CallEnded(report);
    if (!calls.AnyActive()) calls.ResetCallState();
  }
}

void CSkypeCallSource::OnAudioFailed() {
  m_ui.RunAfter(kAudioFailedWaitMs, [this] { m_calls.SourceAudioFailed(CallSource::SkypeClient); });
}

void CSkypeCallSource::OnSkypeLost() {
  if (!m_client.TakeLoss()) return;
  for (SeenCall& seen : m_seen) seen = SeenCall{};
  m_calls.SourceLost(CallSource::SkypeClient);
}

}  // namespace tovik
