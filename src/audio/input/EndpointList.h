#pragma once
// The active audio endpoints (render first, then capture, in enumeration order) with their
// IDs and friendly names, the console defaults, and the chosen microphone and speaker.
// The system asks the list by name (Skype reports device names); the microphone is looked
// up among capture endpoints and the speaker among render endpoints, so a headset whose
// two endpoints share a name still records the voice.
#include <cstddef>
#include <string>
#include <vector>

namespace tovik {

enum class EndpointFlow { Render = 0, Capture = 1 };

struct EndpointEntry {
  std::wstring id;
  std::wstring name;
  EndpointFlow flow = EndpointFlow::Render;
};

// The system's endpoint enumeration (MMDevice in the Win32 shell). Main thread only.
struct IEndpointSource {
  virtual ~IEndpointSource() = default;
  // Appends the active endpoints of `flow`; false on a failure (entries appended stay).
  virtual bool Enumerate(EndpointFlow flow, std::vector<EndpointEntry>& out) = 0;
  // The console-role default endpoint of `flow`.
  virtual bool ReadDefault(EndpointFlow flow, EndpointEntry& out) = 0;
};

// The four profile texts "defmic", "defspk", "defmicID", "defspkID" (the profile stores them).
struct IEndpointSettings {
  virtual ~IEndpointSettings() = default;
  virtual std::wstring GetText(const wchar_t* name) const = 0;
  virtual void SetText(const wchar_t* name, const std::wstring& value) = 0;
};

// Writes a string value under the program's configuration key ("IDA", "IDB").
struct IConfigValueWriter {
  virtual ~IConfigValueWriter() = default;
  virtual void WriteString(const wchar_t* name, const std::wstring& value) = 0;
};

class CEndpointList {
 public:
  CEndpointList(IEndpointSource& source, IEndpointSettings& settings, IConfigValueWriter& config);

  void Clear();
  void EnumerateRender() { Enumerate(EndpointFlow::Render); }
  void EnumerateCapture() { Enumerate(EndpointFlow::Capture); }
  void ReadDefaultRender() { ReadDefault(EndpointFlow::Render); }
  void ReadDefaultCapture() { ReadDefault(EndpointFlow::Capture); }
  // The start-up sequence: clear, both enumerations, both defaults, then the defaults chosen.
  void Fill();

  std::size_t Count() const { return m_entries.size(); }
  bool EntryAt(std::size_t index, EndpointEntry& out) const;
  // The first entry of `flow` whose name equals `name` ignoring case.
  bool FindIdByName(const std::wstring& name, EndpointFlow flow, std::wstring& id) const;

  std::wstring GetMicName() const;
  std::wstring GetSpeakerName() const;
  void SetMicName(const std::wstring& name);
  void SetSpeakerName(const std::wstring& name);
  // The chosen ID, else the default's; false when both are empty.
  bool GetMicId(std::wstring& id) const;
  bool GetSpeakerId(std::wstring& id) const;
  // Only an endpoint chosen in Options or named by Skype ("defmicID" / "defspkID"); false
  // when none is: the capture then takes the default of its kind as it is at any moment.
  bool GetChosenMicId(std::wstring& id) const;
  bool GetChosenSpeakerId(std::wstring& id) const;
  // Stores the ID; true when it differs (ignoring case) from the one in use.
  bool SetMicId(const std::wstring& id);
  bool SetSpeakerId(const std::wstring& id);
  // The endpoints the captures use now (what SetMicId and SetSpeakerId compare with).
  const std::wstring& MicIdInUse() const { return m_micId; }
  const std::wstring& SpeakerIdInUse() const { return m_speakerId; }
  // Skype reports the device it uses by name: the endpoint of that name and kind becomes
  // this side's choice. True when the side's ID changed (its capture must follow); a name
  // the list does not hold changes nothing.
  bool FollowDevice(EndpointFlow flow, const std::wstring& name);

 private:
  void Enumerate(EndpointFlow flow);
  void ReadDefault(EndpointFlow flow);

  IEndpointSource& m_source;
  IEndpointSettings& m_settings;
  IConfigValueWriter& m_config;
  std::vector<EndpointEntry> m_entries;
  std::wstring m_micName, m_speakerName;
  std::wstring m_micId, m_speakerId;
};

}  // namespace tovik
