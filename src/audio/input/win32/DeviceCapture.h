/*
 * Joins the portable two-side capture logic to WASAPI and to Windows' device events. The nested
 * System makes each side's run and is handed to CDeviceCaptures, which carries out every public
 * call. CEndpointNotifications turns default changes, removals and arrivals into calls on those
 * captures.
 */
#pragma once
// The program's two device captures over WASAPI: the portable captures (DeviceCaptures.h)
// given WASAPI's runs, and Windows' endpoint notifications handed to them.
#include <memory>

#include "audio/input/DeviceCaptures.h"
#include "audio/input/EndpointList.h"
#include "audio/input/win32/EndpointNotifications.h"

namespace tovik {

class CDeviceCapture final : public IDeviceCaptures {
 public:
  using Notice = CDeviceCaptures::Notice;
  using Opened = CDeviceCaptures::Opened;

  CDeviceCapture(CCaptureController& controller, CEndpointList& endpoints, int converterType, Notice notice = {},
                 Opened opened = {});
  ~CDeviceCapture() override;
  CDeviceCapture(const CDeviceCapture&) = delete;
  // The notification callbacks capture this, so a copy would send its events to the original
  // object.
  CDeviceCapture& operator=(const CDeviceCapture&) = delete;

  bool StartCapture(const CallProcess& program) override { return m_captures.StartCapture(program); }
  void StopLoopbackCapture() override { m_captures.StopLoopbackCapture(); }
  void StopMicCapture() override { m_captures.StopMicCapture(); }
  void ChosenChanged(EndpointFlow flow) override { m_captures.ChosenChanged(flow); }

 private:
  class System final : public ICaptureSystem {
   public:
    explicit System(ILog* log) : m_log(log) {}
    std::unique_ptr<ISideRun> MakeRun(CaptureSideId side, const CallProcess& program) override;

   private:
    ILog* m_log;
  };

  // Declared before m_captures, which is constructed with it; members are built in declaration
  // order, so moving it below would hand over an unbuilt object.
  System m_system;
  CDeviceCaptures m_captures;
  // Declared last so it is built after the captures its callbacks use.
  CEndpointNotifications m_notifications;
};

}  // namespace tovik
