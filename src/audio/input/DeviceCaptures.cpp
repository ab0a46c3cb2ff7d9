/*
 * Runs the speaker and microphone captures, each on a thread of its own. Each side holds a run
 * made by the capture system, a CSideCapture whose session the thread runs, the thread itself and
 * a flag the thread raises when it ends. Start builds these on the calling thread, publishes the
 * session under m_lock and only then starts the thread. Stop withdraws the session, asks the run
 * to stop, joins the thread and frees the capture and the run. Notification calls reach only
 * published sessions, under the same lock.
 */
#include "audio/input/DeviceCaptures.h"

#include <utility>

#include "audio/input/SideCapture.h"

namespace tovik {

// Held through unique_ptr so its address never moves: the capture thread keeps references to run,
// the session and ended.
struct CDeviceCaptures::Side {
  explicit Side(CaptureSideId sideId) : id(sideId) {}
  CaptureSideId id;
  std::unique_ptr<ISideRun> run;
  std::unique_ptr<CSideCapture> capture;
  CCaptureSession* session = nullptr;  // published under m_lock while the thread may run
  std::thread thread;
  std::atomic<bool> ended{false};  // the session's Run has returned
};

CDeviceCaptures::CDeviceCaptures(CCaptureController& controller, CEndpointList& endpoints, ICaptureSystem& system,
                                 int converterType, Notice notice, Opened opened)
    : m_controller(controller),
      m_endpoints(endpoints),
      m_system(system),
      m_converterType(converterType),
      m_notice(std::move(notice)),
      m_opened(std::move(opened)),
      m_speaker(std::make_unique<Side>(CaptureSideId::Speaker)),
      m_mic(std::make_unique<Side>(CaptureSideId::Mic)) {}

CDeviceCaptures::~CDeviceCaptures() {
  Stop(*m_speaker);
  Stop(*m_mic);
}

// Any id other than Mic gives the speaker side.
CDeviceCaptures::Side& CDeviceCaptures::SideOf(CaptureSideId id) const {
  return id == CaptureSideId::Mic ? *m_mic : *m_speaker;
}

// A thread that has ended but is not yet joined counts as not running, so Start will join and
// replace it.
bool CDeviceCaptures::Running(CaptureSideId id) const {
  const Side& side = SideOf(id);
  return side.thread.joinable() && !side.ended.load();
}

bool CDeviceCaptures::StartCapture(const CallProcess& program) {
  Start(*m_speaker, program);
  Start(*m_mic, program);
  return true;
}

void CDeviceCaptures::Start(Side& side, const CallProcess& program) {
  if (Running(side.id)) return;
  // This also frees the old run and capture before new ones are made.
  Stop(side);  // a thread that ended is joined first
  std::wstring chosen;
  const bool mic = side.id == CaptureSideId::Mic;
  if (!(mic ? m_endpoints.GetChosenMicId(chosen) : m_endpoints.GetChosenSpeakerId(chosen))) chosen.clear();
  // Only the speaker side is given the call's program; the microphone gets an empty CallProcess.
  std::unique_ptr<ISideRun> run = m_system.MakeRun(side.id, mic ? CallProcess{} : program);
  // With no run the side stays closed; Stop has already released the previous one.
  if (!run) return;
  auto capture = std::make_unique<CSideCapture>(side.id, m_controller, m_converterType);
  CCaptureSession::Notify notify;
  if (m_notice) {
    // Copies of the callback and the side id are taken, so the lambda does not refer to this
    // object.
    notify = [notice = m_notice, id = side.id](const CaptureChange& change) { notice(id, change); };
  }
  CCaptureSession& session = capture->Begin(run->Endpoints(), chosen, run->WrapNotify(std::move(notify)));
  if (m_opened) {
    // The raw run pointer stays valid on the capture thread because Stop joins the thread before
    // it resets the run.
    session.SetOpenedHook([opened = m_opened, id = side.id, r = run.get()] { opened(id, r->LastResult()); });
  }
  side.run = std::move(run);
  side.capture = std::move(capture);
  // Cleared before the thread starts, so Running reports the new thread as running.
  side.ended.store(false);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Published before the thread exists, so a notification can reach a session that is still
    // opening.
    side.session = &session;
  }
  ISideRun& r = *side.run;
  std::atomic<bool>& ended = side.ended;
  // Captures references to objects the Side owns, not the Side itself.
  side.thread = std::thread([&r, &session, &ended] {
    r.RunThread([&session] { session.Run(); });
    ended.store(true);
  });
}

void CDeviceCaptures::Stop(Side& side) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Withdrawn first, so notification calls stop reaching the session before it is destroyed.
    side.session = nullptr;
  }
  if (side.thread.joinable()) {
    side.run->RequestStop();
    // What it delivered stays where its time put it: the mixer pairs by time.
    side.thread.join();
  }
  // The capture and its session, which was begun on the run's endpoints, go before the run that
  // owns those endpoints.
  side.capture.reset();
  side.run.reset();
}

void CDeviceCaptures::StopLoopbackCapture() { Stop(*m_speaker); }

void CDeviceCaptures::StopMicCapture() { Stop(*m_mic); }

void CDeviceCaptures::ChosenChanged(EndpointFlow flow) {
  // Capture flow means the microphone; every other flow means the speaker.
  const CaptureSideId id = flow == EndpointFlow::Capture ? CaptureSideId::Mic : CaptureSideId::Speaker;
  std::wstring chosen;
  // Read before taking the lock, so the lock guards only the session call.
  if (!(id == CaptureSideId::Mic ? m_endpoints.GetChosenMicId(chosen) : m_endpoints.GetChosenSpeakerId(chosen)))
    chosen.clear();
  // A side that is closed takes the choice at its next start.
  std::lock_guard<std::mutex> guard(m_lock);
  if (CCaptureSession* session = SideOf(id).session) session->ChangeChosen(chosen);
}

template <typename Call>
void CDeviceCaptures::ForEachSession(Call call) {
  // The lock is held across both calls, speaker first, so neither session can be withdrawn midway.
  std::lock_guard<std::mutex> guard(m_lock);
  for (Side* side : {m_speaker.get(), m_mic.get()})
    if (side->session) call(*side);
}

void CDeviceCaptures::OnDefaultChanged(CaptureSideId id, int role, const std::wstring& newId) {
  std::lock_guard<std::mutex> guard(m_lock);
  Side& side = SideOf(id);
  // run is set whenever session is set, because Start sets run before publishing and Stop
  // withdraws before resetting run.
  if (side.session && side.run->FollowsRole(role)) side.session->OnDefaultChanged(newId);
}

void CDeviceCaptures::OnEndpointGone(const std::wstring& id) {
  ForEachSession([&id](Side& side) { side.session->OnEndpointGone(id); });
}

void CDeviceCaptures::OnEndpointActive(const std::wstring& id) {
  ForEachSession([&id](Side& side) { side.session->OnEndpointActive(id); });
}

}  // namespace tovik
