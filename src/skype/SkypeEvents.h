#pragma once
// What the Skype client reports to the program, as typed calls: a parsed notification's
// consequences (ready, a call's change with its status, audio failed, a device, Skype's
// window) and the attachment's end (lost, refused). The client calls them on its own
// threads; the program's implementation hands each to the UI thread, in order.
#include <string>

#include "skype/SkypeCodes.h"

namespace tovik {

// A call in the call table changed: its status (the new one) or its partner.
struct CallChange {
  enum class What { Partner = CALL_CHANGED_PARTNER, Status = CALL_CHANGED_STATUS };
  int slot = -1;  // below kCallSlots, or -1 for a call the full table does not hold
  What what = What::Status;
  int status = 0;   // the call's status after the change
  std::wstring id;  // the call's id
  bool operator==(const CallChange&) const = default;
};

// The side of a device Skype named.
enum class SkypeDevice { Microphone, Speaker };

class ISkypeEvents {
 public:
  virtual ~ISkypeEvents() = default;
  // CURRENTUSERHANDLE: the attach has ended its queries.
  virtual void OnSkypeReady() = 0;
  virtual void OnCallChanged(const CallChange& change) = 0;
  // ERROR 9100 (the audio redirect failed) while a call is in progress.
  virtual void OnAudioFailed() = 0;
  // AUDIO_IN or AUDIO_OUT named another device.
  virtual void OnSkypeDevice(SkypeDevice device) = 0;
  // WINDOWSTATE: SKYPE_WINDOW_MINIMIZED or SKYPE_WINDOW_NORMAL.
  virtual void OnSkypeWindow(int state) = 0;
  // The attached Skype window has gone; once per loss, from whichever thread noticed.
  virtual void OnSkypeLost() = 0;
  // Skype refused the attachment.
  virtual void OnSkypeRefused() = 0;
};

// One report of a parsed text, kept in order until the client delivers it.
struct SkypeEvent {
  enum class Kind { Ready, CallChanged, AudioFailed, Device, Window, Lost, Refused };
  Kind kind = Kind::Ready;
  CallChange call;                              // CallChanged
  SkypeDevice device = SkypeDevice::Microphone;  // Device
  int windowState = 0;                           // Window
  bool operator==(const SkypeEvent&) const = default;

  static SkypeEvent Ready() { return Of(Kind::Ready); }
  static SkypeEvent Call(CallChange change) {
    SkypeEvent e = Of(Kind::CallChanged);
    e.call = std::move(change);
    return e;
  }
  static SkypeEvent AudioFailed() { return Of(Kind::AudioFailed); }
  static SkypeEvent Device(SkypeDevice d) {
    SkypeEvent e = Of(Kind::Device);
    e.device = d;
    return e;
  }
  static SkypeEvent Window(int state) {
    SkypeEvent e = Of(Kind::Window);
    e.windowState = state;
    return e;
  }
  static SkypeEvent Lost() { return Of(Kind::Lost); }
  static SkypeEvent Refused() { return Of(Kind::Refused); }
  static SkypeEvent Of(Kind k) {
    SkypeEvent e;
    e.kind = k;
    return e;
  }

  void DeliverTo(ISkypeEvents& to) const {
    switch (kind) {
      case Kind::Ready: to.OnSkypeReady(); break;
      case Kind::CallChanged: to.OnCallChanged(call); break;
      case Kind::AudioFailed: to.OnAudioFailed(); break;
      case Kind::Device: to.OnSkypeDevice(device); break;
      case Kind::Window: to.OnSkypeWindow(windowState); break;
      case Kind::Lost: to.OnSkypeLost(); break;
      case Kind::Refused: to.OnSkypeRefused(); break;
    }
  }
};

}  // namespace tovik
