// The Skype stand-in: a hidden top-level window that speaks the desktop control
// interface (Discover/Attach and WM_COPYDATA texts) and plays a scenario against
// whichever client discovers it. Usage: skype-sim.exe <scenario> <logfile>
#include <winsock2.h>
#include <windows.h>
#include <mmsystem.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Audio.h"
#include "Log.h"
#include "Scenario.h"
#include "SimText.h"

namespace sim {
namespace {

// Posted by the scenario thread when Play ends; WindowProc then destroys the windows, and
// WM_DESTROY posts the quit that ends the message loop in Run.
constexpr UINT WM_SIM_FINISHED = WM_APP + 1;
// Sent by the scenario thread: the face window is made and changed on the window thread.
constexpr UINT WM_SIM_FACE = WM_APP + 2;
// Bounds each SendMessageTimeoutW in Deliver, so a client that stops handling messages holds the
// sender thread for at most this long; the item is then logged as failed.
constexpr UINT kSendTimeoutMs = 5000;

// Everything the scenario can wait on, appended in arrival order: text is set only for Command and
// side only for Connected.
struct Event {
  enum Kind { Command, Discover, Connected } kind;
  std::string text;
  Side side = Side::Mic;
};

// One delivery for the sender thread. due is the earliest time it may go out; seq is given by
// Enqueue and is what WaitDelivered waits for.
struct OutItem {
  enum Kind { Text, Attach, Announce } kind = Text;
  std::string text;
  DWORD status = 0;
  HWND target = nullptr;
  bool raw = false;      // the bytes of text exactly, no zero added; empty = no data pointer
  bool foreign = false;  // from the second window, which the client must ignore
  std::chrono::steady_clock::time_point due;
  unsigned long long seq = 0;
};

struct Answer {
  std::string pattern;
  std::vector<std::string> replies;
};

class CSim {
 public:
  // The audio side reports each new connection through this callback as a Connected event, which
  // wait-connected steps look for.
  CSim(CLog& log) : log_(log), audio_(log, [this](Side s) { AddEvent({Event::Connected, {}, s}); }) {}

  bool CreateWire();
  int Run(const Scenario& sc);
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 private:
  // -- events the scenario waits for --------------------------------------------------
  void AddEvent(Event e) {
    {
      std::lock_guard<std::mutex> g(eventLock_);
      events_.push_back(std::move(e));
    }
    // Notified after the lock is released, so woken waiters can take the lock at once.
    eventCv_.notify_all();
  }
  // Connected matches on side only, Discover matches any Discover, and Command is matched against
  // the glob pattern.
  bool Matches(const Event& e, Event::Kind kind, const std::string& pattern, Side side) const {
    if (e.kind != kind) return false;
    if (kind == Event::Connected) return e.side == side;
    return kind == Event::Discover || GlobMatch(pattern, e.text);
  }
  // Waits for a matching event after `cursor`; on success the cursor moves past it.
  bool WaitFor(Event::Kind kind, const std::string& pattern, Side side, size_t& cursor, long long ms) {
    // Each call rescans from cursor; when nothing matches it sleeps until the list grows or the
    // deadline passes. Because the cursor moves past each match, two wait-command ping steps need
    // two separate pings.
    std::unique_lock<std::mutex> lk(eventLock_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (true) {
      for (size_t i = cursor; i < events_.size(); ++i) {
        if (Matches(events_[i], kind, pattern, side)) {
          cursor = i + 1;
          return true;
        }
      }
      const size_t seen = events_.size();
      // The predicate returns false only when no event arrived before the deadline; with ms 0 just
      // the events already there are checked.
      if (!eventCv_.wait_until(lk, until, [&] { return events_.size() != seen; })) return false;
    }
  }
  size_t CountSince(size_t from, const std::string& pattern) {
    std::lock_guard<std::mutex> g(eventLock_);
    size_t n = 0;
    // Only Command events count, since the kind passed is Command, so Discover and Connected
    // events never add to the number.
    for (size_t i = from; i < events_.size(); ++i) n += Matches(events_[i], Event::Command, pattern, Side::Mic);
    return n;
  }
  size_t EventCount() {
    std::lock_guard<std::mutex> g(eventLock_);
    return events_.size();
  }

  // -- outgoing texts and attach answers, delivered in order by one thread -------------
  unsigned long long Enqueue(OutItem item) {
    std::lock_guard<std::mutex> g(outLock_);
    item.seq = ++outSeq_;
    // An item with no due time set is due now. Items still go out in queue order: the sender waits
    // for the front item's due time even if a later item is due earlier.
    if (item.due.time_since_epoch().count() == 0) item.due = std::chrono::steady_clock::now();
    out_.push_back(std::move(item));
    outCv_.notify_all();
    return outSeq_;
  }
  void WaitDelivered(unsigned long long seq) {
    std::unique_lock<std::mutex> lk(outLock_);
    // Delivery is in queue order and doneSeq_ is the last finished seq, so reaching seq means this
    // item and every one before it have been handled.
    outCv_.wait(lk, [&] { return doneSeq_ >= seq; });
  }
  void SenderLoop();
  void Deliver(const OutItem& item);

  // -- window side ----------------------------------------------------------------------
  LRESULT OnCommand(HWND from, const COPYDATASTRUCT* cds);
  // The window from the latest Discover; written on the window thread and read by the scenario and
  // window threads.
  HWND Client() {
    std::lock_guard<std::mutex> g(clientLock_);
    return client_;
  }

  // -- scenario ---------------------------------------------------------------------------
  void Play(const Scenario& sc);
  void OnFace(const Step& s);
  void SendWindowState(const char* state);
  void StartChildren(long long n);
  void EndChildren();
  // A step that cannot run is a failure, but only the failure is worth a log line.
  bool Require(const Step& s, bool ok, const std::string& what) {
    if (!ok) Check(s, false, what);
    return ok;
  }
  // Every result goes to the log as OK or FAIL; failures are also counted for Run's exit code and
  // printed to stderr.
  void Check(const Step& s, bool ok, const std::string& what) {
    const std::string text = "line " + std::to_string(s.line) + ": " + what;
    log_.Line(ok ? "OK" : "FAIL", text);
    if (!ok) {
      ++failures_;
      fprintf(stderr, "skype-sim: FAIL %s\n", text.c_str());
    }
  }

  CLog& log_;
  CAudio audio_;
  HWND hwnd_ = nullptr;
  HWND foreignHwnd_ = nullptr;
  // Made, moved and destroyed only on the window thread through WM_SIM_FACE.
  HWND faceHwnd_ = nullptr;  // the visible main window Skype shows, once a step made it
  // Process handles of the children started by StartChildren, kept until EndChildren.
  std::vector<HANDLE> children_;
  // Registered message ids, set in CreateWire; 0 until then, which is why WindowProc also checks
  // them against 0.
  UINT discoverMsg_ = 0, attachMsg_ = 0;

  std::mutex clientLock_;
  HWND client_ = nullptr;

  std::mutex eventLock_;
  std::condition_variable eventCv_;
  // Only ever grows, so indices stay valid as cursors and marks for the whole run.
  std::vector<Event> events_;

  std::mutex outLock_;
  std::condition_variable outCv_;
  std::deque<OutItem> out_;
  unsigned long long outSeq_ = 0, doneSeq_ = 0;
  // Set once in Run after the scenario ends; the sender then stops, dropping whatever is still
  // queued.
  bool outStop_ = false;

  // What the window procedure does with commands; the scenario thread changes it.
  std::mutex behaviourLock_;
  // Searched in order and the first match wins; Answer appends, so an older pattern that also
  // matches takes priority.
  std::vector<Answer> answers_;
  bool pongOn_ = true;
  std::string pongText_ = "PONG";
  long long attachStatus_ = 0, attachDelayMs_ = 0;
  // refuseLeft_ counts down one per command; hangNextMs_ applies to the next command only and is
  // then cleared.
  long long refuseLeft_ = 0, hangNextMs_ = 0;
  bool callStatusOn_ = false;
  // Filled by send steps that carry a CALL STATUS notice, and read when call-status is on.
  std::map<std::string, std::string> callStatus_;  // call id -> the status word last sent

  // Written only by the scenario thread through Check and read in Run after that thread has been
  // joined.
  int failures_ = 0;
};

// The window class has a static procedure, so messages reach the object through this pointer; it
// is set in Run before the windows are made, and until then DefWindowProcW handles everything.
CSim* g_sim = nullptr;

LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (g_sim) return g_sim->WindowProc(hwnd, msg, wp, lp);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

std::string HexHandle(HWND h) {
  char buf[32];
  // Prints the handle value in hex, e.g. 0x1A2B, for DISCOVER and READY log lines.
  snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
  return buf;
}

bool CSim::CreateWire() {
  // Clients register the same names, so both sides get the same message ids for Discover and
  // Attach.
  discoverMsg_ = RegisterWindowMessageW(L"SkypeControlAPIDiscover");
  attachMsg_ = RegisterWindowMessageW(L"SkypeControlAPIAttach");
  if (!discoverMsg_ || !attachMsg_) return false;
  WNDCLASSW wc{};
  wc.lpfnWndProc = StaticWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TovikSkypeStandIn";
  if (!RegisterClassW(&wc)) return false;
  // A top-level window, never shown: broadcasts reach only top-level windows.
  hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"Skype stand-in", WS_OVERLAPPED, CW_USEDEFAULT, CW_USEDEFAULT,
                          128, 128, nullptr, nullptr, wc.hInstance, nullptr);
  // A second window that sends texts the client must not take for Skype's.
  foreignHwnd_ = CreateWindowExW(0, wc.lpszClassName, L"Skype stand-in (foreign)", WS_OVERLAPPED, CW_USEDEFAULT,
                                 CW_USEDEFAULT, 128, 128, nullptr, nullptr, wc.hInstance, nullptr);
  // Both windows use the same class and so the same procedure; WindowProc tells them apart by
  // handle.
  return hwnd_ != nullptr && foreignHwnd_ != nullptr;
}

LRESULT CSim::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The foreign window only sends; a Discover it hears must not be answered twice.
  if (hwnd_ != nullptr && hwnd != hwnd_) return DefWindowProcW(hwnd, msg, wp, lp);
  if (msg == discoverMsg_ && discoverMsg_ != 0) {
    const HWND from = reinterpret_cast<HWND>(wp);
    if (from == hwnd_ || from == nullptr) return 0;
    {
      std::lock_guard<std::mutex> g(clientLock_);
      // The latest Discover replaces the client, so sends from now on go to this window.
      client_ = from;
    }
    long long status, delay;
    {
      std::lock_guard<std::mutex> g(behaviourLock_);
      status = attachStatus_;
      delay = attachDelayMs_;
    }
    log_.Line("DISCOVER", HexHandle(from));
    AddEvent({Event::Discover, {}, Side::Mic});
    // The Attach is queued rather than sent here, so it reaches the client only after this
    // Discover has returned; a status of -1 (attach none) sends nothing.
    if (status >= 0) {
      OutItem item;
      item.kind = OutItem::Attach;
      item.status = static_cast<DWORD>(status);
      item.target = from;
      item.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
      Enqueue(std::move(item));
    }
    return 1;
  }
  if (msg == attachMsg_ && attachMsg_ != 0) {
    if (reinterpret_cast<HWND>(wp) != hwnd_)
      log_.Line("ATTACH-SEEN", HexHandle(reinterpret_cast<HWND>(wp)) + " status " + std::to_string(lp));
    return 1;
  }
  switch (msg) {
    case WM_COPYDATA:
      return OnCommand(reinterpret_cast<HWND>(wp), reinterpret_cast<const COPYDATASTRUCT*>(lp));
    case WM_SIM_FINISHED:
      // The face window is destroyed first; destroying the main window then posts the quit that
      // ends Run's message loop.
      if (faceHwnd_) DestroyWindow(faceHwnd_);
      DestroyWindow(hwnd);
      return 0;
    case WM_SIM_FACE:
      // lp points to a Step owned by the scenario thread, which stays valid because Play sends
      // this with SendMessageW and waits for it.
      OnFace(*reinterpret_cast<const Step*>(lp));
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

// Runs on the window thread inside the client's own send, so a hang here also holds the client's
// call. It returns 0 for a refused command and 1 for every other one.
LRESULT CSim::OnCommand(HWND from, const COPYDATASTRUCT* cds) {
  std::string text;
  if (cds && cds->lpData && cds->cbData > 0) {
    const char* p = static_cast<const char*>(cds->lpData);
    size_t n = 0;
    while (n < cds->cbData && p[n] != '\0') ++n;  // the text ends at its first zero byte
    text.assign(p, n);
  }
  long long hang;
  bool refuse;
  {
    // Both one-shot settings are consumed by the same command, so a command can be held and then
    // refused.
    std::lock_guard<std::mutex> g(behaviourLock_);
    hang = hangNextMs_;
    hangNextMs_ = 0;
    refuse = refuseLeft_ > 0;
    if (refuse) --refuseLeft_;
  }
  if (hang > 0) {
    log_.Line("HANG", std::to_string(hang) + " ms before taking: " + text);
    Sleep(static_cast<DWORD>(hang));
  }
  if (refuse) {
    log_.Line("REFUSED", text);
    return 0;
  }
  log_.Line("CMD", text);

  HWND client = Client();
  // Replies go to the window that sent the command while it exists, and to the latest client
  // otherwise.
  const HWND target = (from && IsWindow(from)) ? from : client;
  {
    std::lock_guard<std::mutex> g(behaviourLock_);
    std::vector<std::string> replies;
    std::vector<std::string> caps;
    bool answered = false;
    for (const auto& a : answers_) {
      if (GlobMatch(a.pattern, text, &caps)) {
        for (const auto& r : a.replies) replies.push_back(FillCaptures(r, caps));
        answered = true;
        break;
      }
    }
    // Ping and call-status replies are made only when no answer pattern matched the command.
    if (!answered && pongOn_ && EqualsNoCase(text, "ping")) replies.push_back(pongText_);
    if (!answered && callStatusOn_) {
      // Answers what the call's last notice said, so a poll never contradicts it.
      if (auto id = StatusQueryCallId(text)) {
        auto known = callStatus_.find(*id);
        if (known != callStatus_.end()) replies.push_back("CALL " + *id + " STATUS " + known->second);
      }
    }
    // Queued before the scenario hears of the command and under the same lock as the
    // answers: what the scenario sends next goes out after these replies, never between
    // a reply's making and its sending.
    for (auto& r : replies) {
      OutItem item;
      item.text = std::move(r);
      item.target = target;
      Enqueue(std::move(item));
    }
  }
  // Added after the replies are queued, so a scenario step woken by this command always finds them
  // ahead of anything it queues.
  AddEvent({Event::Command, text, Side::Mic});
  // Redirections are passed to the audio side after the event is recorded, whether or not an
  // answer replied to them.
  if (auto redirection = ParseRedirection(text)) audio_.OnRedirection(*redirection);
  return 1;
}

// One thread delivers every item, so texts and attach answers reach the client strictly in queue
// order.
void CSim::SenderLoop() {
  while (true) {
    OutItem item;
    {
      std::unique_lock<std::mutex> lk(outLock_);
      outCv_.wait(lk, [&] { return outStop_ || !out_.empty(); });
      // At the end the window is gone; what is still queued would name a dead sender.
      if (outStop_) return;
      const auto due = out_.front().due;
      // The front item cannot change during this wait because only this thread removes items; the
      // wait ends early only when stopping.
      if (outCv_.wait_until(lk, due, [&] { return outStop_; })) return;
      item = std::move(out_.front());
      out_.pop_front();
    }
    // Delivered without outLock_, so the window thread can still queue replies to commands the
    // client sends while this delivery is in progress.
    Deliver(item);
    {
      std::lock_guard<std::mutex> g(outLock_);
      // Set even when delivery failed, so WaitDelivered returns for failed items as well.
      doneSeq_ = item.seq;
    }
    outCv_.notify_all();
  }
}

void CSim::Deliver(const OutItem& item) {
  DWORD_PTR result = 0;
  if (item.kind == OutItem::Announce) {
    const BOOL ok = SendNotifyMessageW(HWND_BROADCAST, attachMsg_, reinterpret_cast<WPARAM>(hwnd_), 0x8001);
    log_.Line("ANNOUNCE", ok ? "0x8001" : "0x8001 failed");
    return;
  }
  // A target that is gone is only logged; the item still counts as done.
  if (!item.target || !IsWindow(item.target)) {
    log_.Line(item.kind == OutItem::Attach ? "ATTACH-FAILED" : "SEND-FAILED", "no client window: " + item.text);
    return;
  }
  // Each line is written before the message goes out: the client answers inside the
  // call, and its commands must not appear in the log ahead of what caused them.
  if (item.kind == OutItem::Attach) {
    char buf[64];
    // Status 1 is logged as "1 (0x1)".
    snprintf(buf, sizeof buf, "%lu (0x%lX)", static_cast<unsigned long>(item.status), static_cast<unsigned long>(item.status));
    log_.Line("ATTACH", buf);
    const LRESULT ok = SendMessageTimeoutW(item.target, attachMsg_, reinterpret_cast<WPARAM>(hwnd_),
                                           static_cast<LPARAM>(item.status), SMTO_NORMAL, kSendTimeoutMs, &result);
    if (!ok) log_.Line("ATTACH-FAILED", buf);
    return;
  }
  COPYDATASTRUCT cds{};
  cds.dwData = 0;
  // Raw text is sent byte for byte, with cbData 0 and no data pointer when it is empty; otherwise
  // the zero byte is added, so "ab" goes out as 3 bytes.
  if (item.raw) {
    cds.cbData = static_cast<DWORD>(item.text.size());
    cds.lpData = item.text.empty() ? nullptr : const_cast<char*>(item.text.data());
  } else {
    cds.cbData = static_cast<DWORD>(item.text.size() + 1);  // the zero byte goes too
    cds.lpData = const_cast<char*>(item.text.c_str());
  }
  const HWND from = item.foreign ? foreignHwnd_ : hwnd_;
  std::string what = item.text;
  if (item.raw) what = std::to_string(item.text.size()) + " raw bytes: " + item.text;
  log_.Line(item.foreign ? "SEND-FOREIGN" : "SEND", what);
  const LRESULT ok = SendMessageTimeoutW(item.target, WM_COPYDATA, reinterpret_cast<WPARAM>(from),
                                         reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, kSendTimeoutMs, &result);
  // result is what the client's handler returned: zero is logged as untaken rather than failed.
  if (!ok) log_.Line(item.foreign ? "SEND-FAILED-FOREIGN" : "SEND-FAILED", "timed out or window gone: " + what);
  else if (!result) log_.Line(item.foreign ? "SEND-UNTAKEN-FOREIGN" : "SEND-UNTAKEN", what);
}

void CSim::Play(const Scenario& sc) {
  // Each event kind has its own cursor, and connections one per side, so waiting for one kind
  // never uses up events another kind waits for. mark starts at 0, so expect steps before any mark
  // count from the start.
  size_t cmdCursor = 0, discoverCursor = 0, connectCursor[2] = {0, 0};
  size_t mark = 0;
  for (const Step& s : sc.steps) {
    switch (s.op) {
      case Op::Attach: {
        std::lock_guard<std::mutex> g(behaviourLock_);
        // Changes only how later Discovers are answered; a client already attached gets nothing
        // new.
        attachStatus_ = s.a;
        attachDelayMs_ = s.b;
        break;
      }
      case Op::AttachNow: {
        HWND client = Client();
        if (!Require(s, client != nullptr, "attach-now needs a client that has sent Discover")) break;
        OutItem item;
        item.kind = OutItem::Attach;
        item.status = static_cast<DWORD>(s.a);
        item.target = client;
        // Waiting for delivery means the next step runs only after the client has handled the
        // Attach.
        WaitDelivered(Enqueue(std::move(item)));
        break;
      }
      case Op::Announce: {
        OutItem item;
        item.kind = OutItem::Announce;
        WaitDelivered(Enqueue(std::move(item)));
        break;
      }
      case Op::WaitDiscover:
        Check(s, WaitFor(Event::Discover, {}, Side::Mic, discoverCursor, s.a),
              "Discover within " + std::to_string(s.a) + " ms");
        break;
      case Op::Answer:
      case Op::Unanswer: {
        std::lock_guard<std::mutex> g(behaviourLock_);
        // An existing answer with the same pattern, compared without case, is removed first, so
        // answer replaces it and moves it to the end of the list; unanswer only removes.
        std::erase_if(answers_, [&](const Answer& a) { return EqualsNoCase(a.pattern, s.text); });
        if (s.op == Op::Answer) answers_.push_back({s.text, s.replies});
        break;
      }
      case Op::Pong: {
        std::lock_guard<std::mutex> g(behaviourLock_);
        // "on" turns replies back on and keeps the current text; any other text turns them on and
        // replaces the text.
        if (EqualsNoCase(s.text, "off")) {
          pongOn_ = false;
        } else {
          pongOn_ = true;
          if (!EqualsNoCase(s.text, "on")) pongText_ = s.text;
        }
        break;
      }
      case Op::RefuseCommands: {
        std::lock_guard<std::mutex> g(behaviourLock_);
        refuseLeft_ = s.a;
        break;
      }
      case Op::Hang: {
        std::lock_guard<std::mutex> g(behaviourLock_);
        hangNextMs_ = s.a;
        break;
      }
      case Op::CallStatus: {
        std::lock_guard<std::mutex> g(behaviourLock_);
        callStatusOn_ = s.a != 0;
        break;
      }
      case Op::Sleep:
        std::this_thread::sleep_for(std::chrono::milliseconds(s.a));
        break;
      case Op::Send: {
        HWND client = Client();
        if (!Require(s, client != nullptr, "send needs a client that has sent Discover")) break;
        // A call that ends stops its audio first, so every byte sent precedes the
        // notice; the connections close only after the client has taken it.
        auto ended = EndedCallId(s.text);
        // Ended only when the notice is one of EndedCallId's six statuses; the call's connections
        // are closed once delivery has finished.
        if (ended) audio_.StopCall(*ended);
        // Remembered before it goes out: a poll arriving from now on is answered with it,
        // and that answer follows the notice.
        if (auto notice = ParseCallStatus(s.text)) {
          std::lock_guard<std::mutex> g(behaviourLock_);
          callStatus_[notice->callId] = notice->word;
        }
        OutItem item;
        item.text = s.text;
        item.target = client;
        WaitDelivered(Enqueue(std::move(item)));
        if (ended) audio_.CloseCall(*ended);
        break;
      }
      case Op::SendForeign:
      case Op::SendHex:
      case Op::SendRepeat: {
        HWND client = Client();
        if (!Require(s, client != nullptr, "sending needs a client that has sent Discover")) break;
        OutItem item;
        item.target = client;
        item.foreign = s.op == Op::SendForeign;
        item.raw = s.op == Op::SendHex;
        // The text is repeated and cut to length: a length of 5 with "ab" gives "ababa", sent with
        // a zero byte after it.
        if (s.op == Op::SendRepeat) {
          item.text.reserve(static_cast<size_t>(s.a));
          while (item.text.size() < static_cast<size_t>(s.a)) item.text += s.text;
          item.text.resize(static_cast<size_t>(s.a));
        } else {
          item.text = s.text;
        }
        WaitDelivered(Enqueue(std::move(item)));
        break;
      }
      case Op::WaitCommand:
        Check(s, WaitFor(Event::Command, s.text, Side::Mic, cmdCursor, s.a),
              "command \"" + s.text + "\" within " + std::to_string(s.a) + " ms");
        break;
      case Op::ExpectCommand:
      case Op::ExpectNoCommand: {
        // Counts commands since the last mark; it neither waits nor moves the mark, so the same
        // commands can be checked by several steps.
        const size_t n = CountSince(mark, s.text);
        if (s.op == Op::ExpectCommand)
          Check(s, n > 0, "command \"" + s.text + "\" received");
        else
          Check(s, n == 0, "command \"" + s.text + "\" not received (got " + std::to_string(n) + ")");
        break;
      }
      case Op::ExpectCount: {
        const size_t n = CountSince(mark, s.text);
        Check(s, static_cast<long long>(n) >= s.a && static_cast<long long>(n) <= s.b,
              "command \"" + s.text + "\" " + std::to_string(n) + " times, expected " + std::to_string(s.a) +
                  ".." + std::to_string(s.b));
        break;
      }
      case Op::ExpectQuiet: {
        // Commands that arrived before this step do not count, and neither the mark nor any cursor
        // moves.
        const size_t from = EventCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(s.a));
        const size_t n = CountSince(from, s.text);
        Check(s, n == 0, "no command \"" + s.text + "\" for " + std::to_string(s.a) + " ms (got " + std::to_string(n) + ")");
        break;
      }
      case Op::Mark:
        // The current event count becomes the start for later expect-command, expect-no-command
        // and expect-count steps.
        mark = EventCount();
        break;
      case Op::AudioTone:
        audio_.Configure([&](AudioConfig& c) { c.side[static_cast<int>(s.side)].source = CPcmSource::Tone(s.x, s.y); });
        break;
      case Op::AudioWav: {
        std::vector<uint8_t> bytes;
        // This message stays when the file cannot be opened; otherwise ParseWave replaces it when
        // the data is not a usable WAVE file.
        std::string error = "cannot read the file";
        FILE* f = _wfopen(WideFromUtf8(s.text).c_str(), L"rb");
        if (f) {
          char buf[65536];
          size_t n;
          while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
          fclose(f);
        }
        std::vector<int16_t> samples;
        const bool ok = f && ParseWave(bytes, samples, error);
        Require(s, ok, "WAVE file " + s.text + ": " + error);
        if (ok)
          audio_.Configure([&](AudioConfig& c) { c.side[static_cast<int>(s.side)].source = CPcmSource::Samples(samples); });
        break;
      }
      case Op::AudioSilence:
        audio_.Configure([&](AudioConfig& c) { c.side[static_cast<int>(s.side)].source = CPcmSource::Silence(); });
        break;
      case Op::AudioDelay:
        audio_.Configure([&](AudioConfig& c) { c.side[static_cast<int>(s.side)].delayMs = s.a; });
        break;
      case Op::AudioEnable:
        audio_.Configure([&](AudioConfig& c) { c.side[static_cast<int>(s.side)].enabled = s.a != 0; });
        break;
      case Op::AudioDrop:
        audio_.Configure([&](AudioConfig& c) {
          c.side[static_cast<int>(s.side)].dropMs = s.a;
          c.side[static_cast<int>(s.side)].dropReset = s.b != 0;
        });
        break;
      case Op::AudioSegment:
        audio_.Configure([&](AudioConfig& c) { c.segments = s.sizes; });
        break;
      case Op::AudioJitter:
        audio_.Configure([&](AudioConfig& c) { c.jitterMs = s.a; });
        break;
      case Op::WaitConnected: {
        const int k = static_cast<int>(s.side);
        // The side's index picks its cursor, so mic and spk connections are waited for separately.
        Check(s, WaitFor(Event::Connected, {}, s.side, connectCursor[k], s.a),
              std::string(SideName(s.side)) + " connection within " + std::to_string(s.a) + " ms");
        break;
      }
      case Op::WaitFile: {
        // The test's own signal that it has done what the call waits for (a dialog used,
        // a device chosen): a file it makes, looked for every 20 ms.
        const std::wstring path = WideFromUtf8(s.text);
        const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(s.a);
        bool there = false;
        // The file is checked at least once, so a wait of 0 ms still passes when the file already
        // exists.
        while (!(there = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) && GetTickCount64() < end)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Check(s, there, "file " + s.text + " within " + std::to_string(s.a) + " ms");
        break;
      }
      case Op::Window: {
        // SendMessageW blocks until OnFace has run on the window thread. Only minimize, restore
        // and close then tell the client a state; show and move send nothing.
        SendMessageW(hwnd_, WM_SIM_FACE, 0, reinterpret_cast<LPARAM>(&s));
        const char* state = s.a == WindowMinimize ? "MINIMIZED" : s.a == WindowRestore ? "NORMAL"
                          : s.a == WindowClose ? "HIDDEN" : nullptr;
        if (state) SendWindowState(state);
        break;
      }
      case Op::Children:
        StartChildren(s.a);
        break;
      case Op::Exit:
        // Ends the scenario like running out of steps; any steps after it are skipped.
        return;
    }
  }
}

// Skype's main window: class and look of the desktop client's, on the window thread.
void CSim::OnFace(const Step& s) {
  // Width and height are positive for show and move, as the parser checks; the other actions do
  // not use them.
  const int w = s.rect[2] - s.rect[0], h = s.rect[3] - s.rect[1];
  switch (s.a) {
    case WindowShow:
      if (!faceHwnd_) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = L"Chrome_WidgetWin_1";
        RegisterClassW(&wc);
        faceHwnd_ = CreateWindowExW(WS_EX_APPWINDOW, wc.lpszClassName, L"Skype", WS_OVERLAPPEDWINDOW, s.rect[0],
                                    s.rect[1], w, h, nullptr, nullptr, wc.hInstance, nullptr);
      }
      if (faceHwnd_) {
        // Also runs for a window that already exists, so a second show moves and resizes it.
        SetWindowPos(faceHwnd_, nullptr, s.rect[0], s.rect[1], w, h, SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(faceHwnd_, SW_SHOWNORMAL);
      }
      break;
    case WindowMove:
      if (faceHwnd_) SetWindowPos(faceHwnd_, nullptr, s.rect[0], s.rect[1], w, h, SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    case WindowMinimize:
      if (faceHwnd_) ShowWindow(faceHwnd_, SW_MINIMIZE);
      break;
    case WindowRestore:
      if (faceHwnd_) ShowWindow(faceHwnd_, SW_RESTORE);
      break;
    case WindowClose:
      if (faceHwnd_) DestroyWindow(faceHwnd_);
      // Cleared so that later move, minimize and restore steps do nothing until a new show makes a
      // fresh window.
      faceHwnd_ = nullptr;
      break;
  }
  RECT r{};
  if (faceHwnd_) GetWindowRect(faceHwnd_, &r);
  char buf[128];
  // The rectangle is all zeros once the window is closed; the tick lets the log be lined up with
  // the client's timing.
  snprintf(buf, sizeof buf, "%s %ld,%ld,%ld,%ld tick %lu", faceHwnd_ ? (IsIconic(faceHwnd_) ? "minimized" : "normal") : "closed",
           r.left, r.top, r.right, r.bottom, static_cast<unsigned long>(GetTickCount()));
  log_.Line("WINDOW", buf);
}

void CSim::SendWindowState(const char* state) {
  // Gives "WINDOWSTATE MINIMIZED", "WINDOWSTATE NORMAL" or "WINDOWSTATE HIDDEN", and waits until
  // the client has handled it.
  const std::string text = std::string("WINDOWSTATE ") + state;
  HWND client = Client();
  if (!client) {
    log_.Line("WINDOWSTATE", std::string(state) + " (no client to tell)");
    return;
  }
  OutItem item;
  item.text = text;
  item.target = client;
  WaitDelivered(Enqueue(std::move(item)));
}

// Copies of the stand-in that only wait for it to end: the process tree of Skype's client.
void CSim::StartChildren(long long n) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  for (long long i = 0; i < n; ++i) {
    std::wstring cmd = L"\"" + std::wstring(self) + L"\" --child " + std::to_wstring(GetCurrentProcessId());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Handles are not inherited; only the process handle is kept, in children_.
    if (CreateProcessW(self, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      CloseHandle(pi.hThread);
      children_.push_back(pi.hProcess);
      log_.Line("CHILD", std::to_string(pi.dwProcessId));
    } else {
      log_.Line("CHILD", "failed, error " + std::to_string(GetLastError()));
    }
  }
}

void CSim::EndChildren() {
  for (HANDLE h : children_) CloseHandle(h);  // each ends by itself when this process ends
  children_.clear();
}

// Returns 2 when the windows cannot be made, 0 when every check passed and 1 otherwise.
int CSim::Run(const Scenario& sc) {
  g_sim = this;
  if (!CreateWire()) {
    log_.Line("ERROR", "cannot create the window (error " + std::to_string(GetLastError()) + ")");
    return 2;
  }
  log_.Line("READY", HexHandle(hwnd_));
  std::thread sender([this] { SenderLoop(); });
  // The scenario runs on its own thread because this thread made the windows and must keep
  // dispatching their messages. sc is captured by reference and outlives the join.
  std::thread player([&] {
    Play(sc);
    audio_.StopAll();
    PostMessageW(hwnd_, WM_SIM_FINISHED, 0, 0);
  });
  MSG msg;
  // The loop ends at WM_QUIT (0) or on an error (-1).
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Joined before the sender is stopped, so no WaitDelivered in Play can be left waiting on a
  // sender that has quit.
  player.join();
  {
    std::lock_guard<std::mutex> g(outLock_);
    outStop_ = true;
  }
  outCv_.notify_all();
  sender.join();
  EndChildren();
  g_sim = nullptr;
  log_.Line("RESULT", failures_ == 0 ? "PASS" : "FAIL " + std::to_string(failures_));
  return failures_ == 0 ? 0 : 1;
}

}  // namespace
}  // namespace sim

int wmain(int argc, wchar_t** argv) {
  // A child of the stand-in: alive, windowless, until the process that started it ends.
  if (argc == 3 && std::wstring(argv[1]) == L"--child") {
    // The parent's id comes from the command line that StartChildren built.
    HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    if (!parent) return 2;
    WaitForSingleObject(parent, INFINITE);
    CloseHandle(parent);
    return 0;
  }
  // Exit code 2 marks a setup error, as distinct from 1 for a failed scenario.
  if (argc != 3) {
    fprintf(stderr, "usage: skype-sim.exe <scenario> <logfile>\n");
    return 2;
  }
  std::string text;
  if (FILE* f = _wfopen(argv[1], L"rb")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
  } else {
    fprintf(stderr, "skype-sim: cannot read the scenario\n");
    return 2;
  }
  sim::CLog log;
  if (!log.Open(argv[2])) {
    fprintf(stderr, "skype-sim: cannot create the log file\n");
    return 2;
  }
  std::string error;
  auto scenario = sim::ParseScenario(text, error);
  if (!scenario) {
    log.Line("ERROR", error);
    fprintf(stderr, "skype-sim: %s\n", error.c_str());
    return 2;
  }
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
    log.Line("ERROR", "WSAStartup failed");
    return 2;
  }
  timeBeginPeriod(1);  // 10 ms pacing needs a finer timer than the default tick
  int rc;
  {
    sim::CSim sim(log);  // gone, with its sockets and threads, before Winsock is cleaned up
    rc = sim.Run(*scenario);
  }
  timeEndPeriod(1);
  WSACleanup();
  return rc;
}
