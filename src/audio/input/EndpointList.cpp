/*
 * Keeps the endpoints enumerated from an IEndpointSource, the default microphone and speaker names
 * and IDs, and the choices stored as profile texts. Fill rebuilds the list in order: render
 * endpoints, capture endpoints, both defaults, then the default names passed to SetMicName and
 * SetSpeakerName. Those setters store the name and, when the list holds it under the right flow,
 * write its ID to the configuration. Getters prefer a stored choice and fall back to the default.
 */
#include "audio/input/EndpointList.h"

#include <cstdio>

#include "base/Text.h"

namespace tovik {
namespace {

// Diagnostics on the process's standard output only.
void Print(const std::wstring& text) {
  // Flushed after every line, so the output appears at once.
  std::fputs(WideToUtf8(text).c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

CEndpointList::CEndpointList(IEndpointSource& source, IEndpointSettings& settings, IConfigValueWriter& config)
    : m_source(source), m_settings(settings), m_config(config) {}

void CEndpointList::Clear() { m_entries.clear(); }

void CEndpointList::Fill() {
  // The list is cleared first so a second Fill does not duplicate entries; the default names and
  // IDs are not cleared.
  Clear();
  EnumerateRender();
  EnumerateCapture();
  ReadDefaultRender();
  ReadDefaultCapture();
  SetMicName(m_micName);
  SetSpeakerName(m_speakerName);
}

void CEndpointList::Enumerate(EndpointFlow flow) {
  std::vector<EndpointEntry> found;
  // Entries appended before a failure are still kept and printed, then "Error!" follows.
  const bool ok = m_source.Enumerate(flow, found);
  if (ok && found.empty()) Print(L"No endpoints found.\n");
  // The index restarts at 0 on each call, so capture endpoints are numbered from 0 again.
  int index = 0;
  for (auto& e : found) {
    e.flow = flow;
    Print(L"Endpoint " + std::to_wstring(index++) + L": \"" + e.name + L"\" (" + e.id + L")\n");
    m_entries.push_back(std::move(e));
  }
  if (!ok) Print(L"Error!\n");
}

void CEndpointList::ReadDefault(EndpointFlow flow) {
  EndpointEntry e;
  // On failure the previous default name and ID stay as they were.
  if (!m_source.ReadDefault(flow, e)) {
    Print(L"Error!\n");
    return;
  }
  if (flow == EndpointFlow::Capture) {
    m_micName = e.name;
    m_micId = e.id;
  } else {
    m_speakerName = e.name;
    m_speakerId = e.id;
  }
}

bool CEndpointList::EntryAt(std::size_t index, EndpointEntry& out) const {
  if (index >= m_entries.size()) return false;
  out = m_entries[index];
  return true;
}

bool CEndpointList::FindIdByName(const std::wstring& name, EndpointFlow flow, std::wstring& id) const {
  for (const auto& e : m_entries) {
    if (e.flow == flow && EqualsNoCase(e.name, name)) {
      id = e.id;
      return true;
    }
  }
  return false;
}

std::wstring CEndpointList::GetMicName() const {
  // An empty stored text means no choice, and the default's name is returned.
  std::wstring chosen = m_settings.GetText(L"defmic");
  return chosen.empty() ? m_micName : chosen;
}

std::wstring CEndpointList::GetSpeakerName() const {
  std::wstring chosen = m_settings.GetText(L"defspk");
  return chosen.empty() ? m_speakerName : chosen;
}

void CEndpointList::SetMicName(const std::wstring& name) {
  m_micName = name;
  // An empty name clears only the name held here; the profile text and the configuration stay
  // untouched.
  if (name.empty()) return;
  m_settings.SetText(L"defmic", name);
  std::wstring id;
  // IDA is written only when a capture entry has this name; otherwise the configuration keeps its
  // earlier value.
  if (FindIdByName(name, EndpointFlow::Capture, id)) m_config.WriteString(L"IDA", id);
}

void CEndpointList::SetSpeakerName(const std::wstring& name) {
  m_speakerName = name;
  if (name.empty()) return;
  m_settings.SetText(L"defspk", name);
  std::wstring id;
  if (FindIdByName(name, EndpointFlow::Render, id)) m_config.WriteString(L"IDB", id);
}

bool CEndpointList::GetMicId(std::wstring& id) const {
  std::wstring chosen = m_settings.GetText(L"defmicID");
  // For example, an empty "defmicID" with no default ID read leaves id empty and returns false.
  id = chosen.empty() ? m_micId : chosen;
  return !id.empty();
}

bool CEndpointList::GetSpeakerId(std::wstring& id) const {
  std::wstring chosen = m_settings.GetText(L"defspkID");
  id = chosen.empty() ? m_speakerId : chosen;
  return !id.empty();
}

bool CEndpointList::GetChosenMicId(std::wstring& id) const {
  // Unlike GetMicId, there is no fallback to the default's ID.
  id = m_settings.GetText(L"defmicID");
  return !id.empty();
}

bool CEndpointList::GetChosenSpeakerId(std::wstring& id) const {
  id = m_settings.GetText(L"defspkID");
  return !id.empty();
}

bool CEndpointList::SetMicId(const std::wstring& id) {
  // The text is stored even when it matches. A match ignoring case, such as "ABC" against "abc",
  // returns false and leaves m_micId in its old case.
  m_settings.SetText(L"defmicID", id);
  if (EqualsNoCase(id, m_micId)) return false;
  m_micId = id;
  return true;
}

bool CEndpointList::SetSpeakerId(const std::wstring& id) {
  m_settings.SetText(L"defspkID", id);
  if (EqualsNoCase(id, m_speakerId)) return false;
  m_speakerId = id;
  return true;
}

bool CEndpointList::FollowDevice(EndpointFlow flow, const std::wstring& name) {
  std::wstring id;
  // An empty or unknown name returns false without touching the profile texts.
  if (name.empty() || !FindIdByName(name, flow, id)) return false;
  return flow == EndpointFlow::Capture ? SetMicId(id) : SetSpeakerId(id);
}

}  // namespace tovik
