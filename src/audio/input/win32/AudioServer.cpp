// Winsock side of the audio servers: event selection, the fair wait over up to 64 events,
// and the hand-over between a poll step and CloseAll.
#include "audio/input/win32/AudioServer.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <utility>

namespace tovik {
namespace {

// Holds a Win32 mutex for one scope, waiting without a time limit to take it and releasing it on
// exit.
class MutexHold {
 public:
  explicit MutexHold(HANDLE mutex) : m_mutex(mutex) { WaitForSingleObject(m_mutex, INFINITE); }
  ~MutexHold() { ReleaseMutex(m_mutex); }
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

 private:
  HANDLE m_mutex;
};

}  // namespace

CAudioServer::CAudioServer() {
  // Made up front rather than on first use: Poll and CloseAll may first meet on two threads.
  m_mutex.Reset(CreateMutexW(nullptr, FALSE, nullptr));
  // Auto-reset and unsignalled: CloseAll sets it to wake a step blocked in its wait, and that wake
  // consumes it. If no step is waiting, it stays set and a later step's wait picks it up and
  // returns 0 having done nothing.
  m_interrupt.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // Manual-reset and open from the start, so Poll passes it until CloseAll shuts it.
  m_gate.Reset(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  m_events.fill(WSA_INVALID_EVENT);
}

CAudioServer::~CAudioServer() {
  if (m_count.load() > 0) CloseAll();
  if (m_started) WSACleanup();
}

int CAudioServer::Listen(const std::string& address, std::uint16_t port) {
  if (!m_started) {
    WSADATA data{};
    // Winsock is started at most once per server, on the first Listen, and released by the
    // destructor.
    const int error = WSAStartup(MAKEWORD(2, 0), &data);
    if (error != 0) return error;
    m_started = true;
  }
  if (!m_mutex || !m_interrupt || !m_gate) return static_cast<int>(GetLastError());
  MutexHold hold(m_mutex.Get());
  // A server holds one listener, so a second Listen while any socket is held fails with
  // WSAEISCONN.
  if (m_count.load() > 0) return WSAEISCONN;

  IN_ADDR bindAddress{};
  if (inet_pton(AF_INET, address.c_str(), &bindAddress) != 1 || (ntohl(bindAddress.s_addr) >> 24) != 127) {
    return WSAEADDRNOTAVAIL;
  }

  CSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!s) return WSAGetLastError();
  const WSAEVENT event = WSACreateEvent();
  if (event == WSA_INVALID_EVENT) return WSAGetLastError();
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr = bindAddress;
  // Events are selected before bind and listen, so a connection arriving right after listen
  // already signals the listener's event.
  if (WSAEventSelect(s.Get(), event, static_cast<long>(kNetAllEvents)) == SOCKET_ERROR ||
      bind(s.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR ||
      listen(s.Get(), kBacklog) == SOCKET_ERROR) {
    const int error = WSAGetLastError();
    WSACloseEvent(event);
    return error;
  }
  // This layout holds throughout: socket i lives in m_sockets[i] and its event in m_events[i + 1],
  // with slot 0 of m_events kept for the interrupt. The listener is socket 0.
  m_sockets[0] = SocketRecord{std::move(s), 0, false, 0};
  m_events[1] = event;
  m_count.store(1);
  m_state.store(kStateListening);
  return 0;
}

std::uint16_t CAudioServer::BoundPort() const {
  if (m_count.load() == 0) return 0;
  sockaddr_in local{};
  int size = sizeof local;
  if (getsockname(m_sockets[0].socket.Get(), reinterpret_cast<sockaddr*>(&local), &size) == SOCKET_ERROR) return 0;
  return ntohs(local.sin_port);
}

int CAudioServer::FairWait(DWORD eventCount, DWORD& index) {
  // Look at every event once, starting after the last one served, so one busy connection
  // cannot starve the others; block only when none is ready.
  for (DWORD k = 1; k <= eventCount; ++k) {
    // With 3 events and m_cursor 1 the order is 2, 0, 1, so the interrupt in slot 0 takes its turn
    // like any socket.
    const DWORD candidate = (m_cursor + k) % eventCount;
    if (WaitForSingleObject(m_events[candidate], 0) == WAIT_OBJECT_0) {
      m_cursor = candidate;
      index = candidate;
      return 0;
    }
  }
  const DWORD r = WSAWaitForMultipleEvents(eventCount, m_events.data(), FALSE, WSA_INFINITE, FALSE);
  if (r == WSA_WAIT_FAILED) return WSAGetLastError();
  if (r == WSA_WAIT_TIMEOUT) return kWsaTimedOut;
  if (r - WSA_WAIT_EVENT_0 >= eventCount) return WSA_INVALID_PARAMETER;
  index = r - WSA_WAIT_EVENT_0;
  m_cursor = index;
  return 0;
}

int CAudioServer::Poll(std::uint8_t* buffer, std::size_t capacity, PollResult& result) {
  result = PollResult{};
  // Gate before mutex: while CloseAll holds the gate shut no new step can start.
  WaitForSingleObject(m_gate.Get(), INFINITE);
  MutexHold hold(m_mutex.Get());
  if (m_count.load() == 0) return WSAENOTCONN;
  return Step(buffer, capacity, result);
}

int CAudioServer::Step(std::uint8_t* buffer, std::size_t capacity, PollResult& result) {
  m_events[0] = m_interrupt.Get();
  DWORD index = 0;
  const int waitError = FairWait(static_cast<DWORD>(m_count.load()) + 1, index);
  if (waitError != 0) return waitError;
  if (index == 0) return 0;  // interrupted by CloseAll

  const int i = static_cast<int>(index) - 1;
  SocketRecord& record = m_sockets[i];
  result.socket = static_cast<std::uint64_t>(record.socket.Get());
  result.peerAddress = record.peerAddress;
  if (record.closing) return DrainClosing(i, buffer, capacity, result);

  WSANETWORKEVENTS network{};
  // This reads the pending event bits and resets the socket's event, so each bit is handled once.
  if (WSAEnumNetworkEvents(record.socket.Get(), m_events[index], &network) == SOCKET_ERROR) return WSAGetLastError();
  const long bits = network.lNetworkEvents;
  result.events = static_cast<unsigned>(bits);

  // An accept error is returned, but the listener stays in place for the next connection.
  if (bits & FD_ACCEPT) {
    if (network.iErrorCode[FD_ACCEPT_BIT] != 0) return network.iErrorCode[FD_ACCEPT_BIT];
    const int error = Accept();
    if (error != 0) return error;
  }
  if (bits & FD_CONNECT) {
    if (const int error = network.iErrorCode[FD_CONNECT_BIT]; error != 0) {
      Remove(i);
      result.removed = true;
      return error;
    }
    m_state.store(kStateConnected);
  }
  if (bits & FD_READ) {
    if (const int error = network.iErrorCode[FD_READ_BIT]; error != 0) {
      Remove(i);
      result.removed = true;
      return error;
    }
    const int want = static_cast<int>(std::min(capacity, kMaxReceiveBytes));
    const int got = recv(record.socket.Get(), reinterpret_cast<char*>(buffer), want, 0);
    // A recv that returns 0 leaves received at 0, and the peer's close then arrives as FD_CLOSE.
    // WSAEWOULDBLOCK only means no data was queued and is not treated as a failure.
    if (got > 0) {
      result.received = static_cast<std::size_t>(got);
    } else if (got == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      if (error != WSAEWOULDBLOCK) {
        Remove(i);
        result.removed = true;
        return error;
      }
    }
  }
  if (bits & FD_WRITE) {
    if (const int error = network.iErrorCode[FD_WRITE_BIT]; error != 0) {
      Remove(i);
      result.removed = true;
      return error;
    }
  }
  if (bits & FD_CLOSE) {
    record.closing = true;
    record.closeError = network.iErrorCode[FD_CLOSE_BIT];
    if (result.received > 0) {
      // Report this read now; the close is reported once the queued bytes are read out.
      result.events &= ~static_cast<unsigned>(FD_CLOSE);
      // Re-signalling the event brings the next step back to this socket, where the closing flag
      // routes it to DrainClosing.
      WSASetEvent(m_events[index]);
      return 0;
    }
    return DrainClosing(i, buffer, capacity, result);
  }
  return 0;
}

int CAudioServer::DrainClosing(int i, std::uint8_t* buffer, std::size_t capacity, PollResult& result) {
  SocketRecord& record = m_sockets[i];
  // Reset first, so this socket is waited on again only if the read below finds data and sets the
  // event.
  WSAResetEvent(m_events[i + 1]);
  const int want = static_cast<int>(std::min(capacity, kMaxReceiveBytes));
  const int got = recv(record.socket.Get(), reinterpret_cast<char*>(buffer), want, 0);
  if (got > 0) {
    result.events = FD_READ;
    result.received = static_cast<std::size_t>(got);
    // Come back to this socket: no further network event will fire for it.
    WSASetEvent(m_events[i + 1]);
    return 0;
  }
  // With nothing more to read, the close is reported with the error saved from FD_CLOSE and the
  // socket is dropped.
  const int error = record.closeError;
  result.events = FD_CLOSE;
  result.received = 0;
  result.removed = true;
  Remove(i);
  return error;
}

int CALLBACK CAudioServer::AcceptCondition(LPWSABUF, LPWSABUF, LPQOS, LPQOS, LPWSABUF, LPWSABUF, GROUP*,
                                           DWORD_PTR self) {
  // self is the server passed to WSAAccept; once all 63 slots are used, the listener included, the
  // connection is refused.
  const auto* server = reinterpret_cast<const CAudioServer*>(self);
  return server->m_count.load() >= kMaxSockets ? CF_REJECT : CF_ACCEPT;
}

int CAudioServer::Accept() {
  sockaddr_in peer{};
  int peerSize = sizeof peer;
  CSocket s(WSAAccept(m_sockets[0].socket.Get(), reinterpret_cast<sockaddr*>(&peer), &peerSize,
                      &CAudioServer::AcceptCondition, reinterpret_cast<DWORD_PTR>(this)));
  if (!s) {
    const int error = WSAGetLastError();
    // A peer that connected and vanished before the accept must not read as "no socket
    // held" (10057), which would end the receive thread for the rest of the session.
    if (error == WSAENOTCONN || error == WSAECONNRESET || error == WSAECONNABORTED) return WSAECONNABORTED;
    return error;
  }
  if (m_count.load() >= kMaxSockets) return WSAECONNREFUSED;  // the condition should have refused it already
  const WSAEVENT event = WSACreateEvent();
  if (event == WSA_INVALID_EVENT) return WSAGetLastError();
  // The accepted socket inherits the listener's event; give it its own.
  if (WSAEventSelect(s.Get(), event, static_cast<long>(kNetAllEvents)) == SOCKET_ERROR) {
    const int error = WSAGetLastError();
    WSACloseEvent(event);
    return error;
  }
  // The new socket is appended at slot n with its event at n + 1, then the count grows so the next
  // wait includes it.
  const int n = m_count.load();
  m_sockets[n] = SocketRecord{std::move(s), peer.sin_addr.s_addr, false, 0};
  m_events[n + 1] = event;
  m_count.store(n + 1);
  m_state.store(kStateAccepted);
  return 0;
}

void CAudioServer::Remove(int i) {
  const int n = m_count.load();
  if (i < 0 || i >= n) return;
  shutdown(m_sockets[i].socket.Get(), SD_BOTH);
  m_sockets[i].socket.Reset();
  WSACloseEvent(m_events[i + 1]);
  // Later sockets and events shift down one to keep both arrays packed and paired: with 3 sockets,
  // removing socket 1 moves socket 2 to slot 1 and event 3 to slot 2.
  for (int k = i; k + 1 < n; ++k) {
    m_sockets[k] = std::move(m_sockets[k + 1]);
    m_events[k + 1] = m_events[k + 2];
  }
  m_sockets[n - 1] = SocketRecord{};
  m_events[n] = WSA_INVALID_EVENT;
  m_count.store(n - 1);
  if (n - 1 == 0) {
    m_state.store(kStateNone);
  } else if (n - 1 == 1 && (m_state.load() & 2) != 0) {
    m_state.store(kStateListening);
  }
}

int CAudioServer::CloseAll() {
  if (m_count.load() == 0) return WSAENOTCONN;
  // Order matters. First the gate is shut so no new step starts, then any step blocked in its wait
  // is woken so it releases the mutex. The mutex is taken and then the gate reopened, so a Poll
  // let through afterwards finds no sockets and returns WSAENOTCONN.
  ResetEvent(m_gate.Get());
  SetEvent(m_interrupt.Get());
  MutexHold hold(m_mutex.Get());
  SetEvent(m_gate.Get());
  // Removing from the top index down means no record has to be shifted.
  for (int i = m_count.load() - 1; i >= 0; --i) Remove(i);
  return 0;
}

}  // namespace tovik
