#pragma once
// The endpoint list's source on Windows: the MMDevice API's active render and capture
// endpoints, their IDs and friendly names, and the console-role defaults.
#include "audio/input/EndpointList.h"

namespace tovik {

class CMMDeviceEndpoints final : public IEndpointSource {
 public:
  bool Enumerate(EndpointFlow flow, std::vector<EndpointEntry>& out) override;
  bool ReadDefault(EndpointFlow flow, EndpointEntry& out) override;
};

}  // namespace tovik
