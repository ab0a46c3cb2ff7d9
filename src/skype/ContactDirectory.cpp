/*
 * Keeps the handles in insertion order as (handle, full name) pairs, with a hash index from handle
 * to position for lookups. Every public method except FormatNames holds m_lock for its whole run.
 * Removal shifts the later entries down, so the index is rewritten for them.
 */
#include "skype/ContactDirectory.h"

#include "base/Text.h"

namespace tovik {

// Takes no lock itself; callers must already hold m_lock.
long CContactDirectory::Position(const std::wstring& handle) const {
  const auto it = m_index.find(handle);
  return it == m_index.end() ? -1 : static_cast<long>(it->second);
}

void CContactDirectory::Add(const std::wstring& handle) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Adding a known handle keeps its name.
  if (Position(handle) >= 0) return;
  m_index.emplace(handle, m_entries.size());
  m_entries.emplace_back(handle, std::wstring());
}

int CContactDirectory::SetFullName(const std::wstring& handle, const std::wstring& name) {
  std::lock_guard<std::mutex> hold(m_lock);
  const long pos = Position(handle);
  if (pos >= 0) {
    m_entries[static_cast<std::size_t>(pos)].second = name;
    return static_cast<int>(pos);
  }
  // An unknown handle is appended with the name, and the result is -1, not its new position.
  m_index.emplace(handle, m_entries.size());
  m_entries.emplace_back(handle, name);
  return -1;
}

bool CContactDirectory::Remove(const std::wstring& handle) {
  std::lock_guard<std::mutex> hold(m_lock);
  const long pos = Position(handle);
  if (pos < 0) return false;
  m_entries.erase(m_entries.begin() + pos);
  m_index.erase(handle);
  // Each entry after `pos` moved down by one, so its index is rewritten. For example, removing
  // position 1 of 4 reassigns the two entries that were at 2 and 3.
  for (std::size_t i = static_cast<std::size_t>(pos); i < m_entries.size(); ++i) m_index[m_entries[i].first] = i;
  return true;
}

std::wstring CContactDirectory::GetFullName(const std::wstring& handle) const {
  std::lock_guard<std::mutex> hold(m_lock);
  const long pos = Position(handle);
  return pos < 0 ? std::wstring() : m_entries[static_cast<std::size_t>(pos)].second;
}

std::wstring CContactDirectory::FormatNames(const std::wstring& handles) const {
  std::wstring out;
  bool first = true;
  for (const std::wstring& token : Split(handles, L",")) {
    if (token.empty()) continue;
    // Each token takes the lock separately, so other threads may change entries between tokens. A
    // handle with no name, or an empty name, is shown as the handle itself.
    std::wstring name = GetFullName(token);
    if (name.empty()) name = token;
    if (!first) out += L" | ";
    out += name;
    first = false;
  }
  return out;
}

std::vector<std::pair<std::wstring, std::wstring>> CContactDirectory::Entries() const {
  std::lock_guard<std::mutex> hold(m_lock);
  // Returns a copy made under the lock.
  return m_entries;
}

}  // namespace tovik
