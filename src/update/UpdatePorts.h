#pragma once
// What the update check asks of the system: one small download, and the user's side
// (a message box, a page opened in the browser). Both are called on the update thread.
#include <cstddef>
#include <string>

namespace tovik {

struct FetchResult {
  enum class Kind {
    NotConnected,  // no internet session, or the system reports no connection: nothing was requested
    OpenFailed,    // the address could not be opened
    ReadFailed,    // the request was made but reading its answer failed
    Answered,      // `httpStatus` and the first bytes of the body
  };
  Kind kind = Kind::NotConnected;
  int httpStatus = 0;  // 0 when the system could not tell
  std::string bytes;   // exactly the bytes read, at most the asked-for count
};

struct IUpdateFetcher {
  virtual ~IUpdateFetcher() = default;
  // Fetches `url` from the server (never from a cache) and returns at most `maxBytes`
  // of its body. Blocks while the network is slow, but not past kFetchDeadlineMs in all
  // (a server that trickles a byte at a time gives ReadFailed then), nor past a Cancel.
  virtual FetchResult Fetch(const std::wstring& url, std::size_t maxBytes) = 0;
  // Any thread: a fetch in progress ends now (ReadFailed or OpenFailed) and every later one
  // requests nothing. The program's exit must not wait on the network.
  virtual void Cancel() = 0;

  static constexpr unsigned kFetchDeadlineMs = 30000;
};

enum class UpdateBox {
  NewVersion,  // owned by the main window, OK only
  Notice,      // no owner, OK and Cancel
};

struct IUpdateUser {
  virtual ~IUpdateUser() = default;
  // Shows the box and blocks until it is closed; true when the user chose OK. False, at
  // once, when the program is leaving.
  virtual bool Show(UpdateBox box, const std::wstring& text) = 0;
  // Opens a page with the shell's "open" verb; does not wait for the browser.
  virtual void OpenPage(const std::wstring& url) = 0;
};

}  // namespace tovik
