#pragma once
// Whether Windows' privacy settings deny this program the microphone: the consent values
// under CapabilityAccessManager's ConsentStore ("Deny" for the machine, for every app of the
// user, or for desktop programs). Read when a recording opens the devices.
namespace tovik {

bool MicrophoneConsentDenied();

}  // namespace tovik
