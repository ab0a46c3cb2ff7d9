/*
 * Builds the model so that the call table's partner queries are collected rather than sent, and
 * the parser drains them after each table update.
 */
#include "skype/SkypeModel.h"

namespace tovik {

CSkypeModel::CSkypeModel(CContactDirectory& contactDirectory, std::function<std::int64_t()> now)
    : calls([this](const std::wstring& query) {
              m_tableQueries.push_back(query);
              return true;
            },
            std::move(now)),
      contacts(contactDirectory) {}

std::vector<std::wstring> CSkypeModel::TakeTableQueries() {
  std::vector<std::wstring> out;
  // The swap empties the member, so each query is handed out once.
  out.swap(m_tableQueries);
  return out;
}

}  // namespace tovik
