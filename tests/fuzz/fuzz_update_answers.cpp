// Feeds arbitrary answers of the product's site ("ver.ini", "notice.ini": status, body,
// fetch outcome) to the update check. Nothing may crash, a notice box may only come from
// the notice check and only for an answer that starts with '1', and every result must be
// one the check defines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "update/AutoUpdater.h"

namespace {

using namespace tovik;

struct FuzzFetcher : IUpdateFetcher {
  FetchResult answer;
  FetchResult Fetch(const std::wstring&, std::size_t maxBytes) override {
    FetchResult r = answer;
    if (r.bytes.size() > maxBytes) r.bytes.resize(maxBytes);
    return r;
  }
  void Cancel() override {}
};

struct CountingUser : IUpdateUser {
  int boxes = 0;
  int pages = 0;
  bool ok = false;
  bool Show(UpdateBox, const std::wstring& text) override {
    ++boxes;
    for (wchar_t c : text) (void)c;
    return ok;
  }
  void OpenPage(const std::wstring&) override { ++pages; }
};

bool Known(CheckResult r) {
  switch (r) {
    case CheckResult::Done: case CheckResult::NoConnection: case CheckResult::CannotOpen:
    case CheckResult::NothingRead: case CheckResult::NewVersion:
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tovik_fuzz::Input in(data, size);
  const std::uint8_t flags = in.Take<std::uint8_t>();
  FuzzFetcher fetcher;
  fetcher.answer.kind = static_cast<FetchResult::Kind>(flags % 4);
  // Mostly 200, sometimes anything.
  fetcher.answer.httpStatus = (flags & 0x80) ? in.Take<std::uint16_t>() : 200;
  fetcher.answer.bytes = in.Bytes(CAutoUpdater::kLargestAnswer + 64);
  CountingUser user;
  user.ok = (flags & 0x40) != 0;
  CAutoUpdater updater(fetcher, user, L"http://127.0.0.1/", 0);

  if (!Known(updater.Check(CAutoUpdater::kCheckVersion)) || user.boxes != 0) std::abort();
  const CheckResult notice = updater.Check(CAutoUpdater::kCheckNotice);
  if (!Known(notice) || user.boxes > 1 || user.pages > user.boxes || (user.pages > 0 && !user.ok)) std::abort();
  if (user.boxes == 1 && (fetcher.answer.kind != FetchResult::Kind::Answered || fetcher.answer.httpStatus != 200))
    std::abort();
  return 0;
}
