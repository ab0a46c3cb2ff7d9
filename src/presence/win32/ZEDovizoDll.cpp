// "ZEDovizo.dll": the log reader the data-folder monitor calls for the newest log file.
// fnZEDovizo takes the file's path in UTF-8, scrambled with the edition's key, reads the
// end of the log and answers with the call's status (0 nothing, 1 in progress, 2 ended)
// and the partner in the ANSI code page. Built as a DLL of its own, beside the program.
#include <windows.h>

#include <string>

#include "base/Text.h"
#include "presence/LogReader.h"
#include "presence/Scramble.h"
#include "presence/SkypeEdition.h"

namespace {

char g_partner[260];  // the answer's text; valid until the next call or the unload

std::string ReadTail(const std::wstring& path) {
  // Skype keeps writing its log: share everything so neither side is refused.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string out;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    const long long tail = size.QuadPart > static_cast<long long>(tovik::kLogTailBytes)
                               ? static_cast<long long>(tovik::kLogTailBytes)
                               : size.QuadPart;
    LARGE_INTEGER from{};
    from.QuadPart = size.QuadPart - tail;
    if (SetFilePointerEx(file, from, nullptr, FILE_BEGIN)) {
      out.resize(static_cast<std::size_t>(tail));
      DWORD got = 0;
      if (!ReadFile(file, out.data(), static_cast<DWORD>(tail), &got, nullptr)) got = 0;
      out.resize(got);
      // A tail that starts inside a line drops that piece.
      if (from.QuadPart > 0) {
        const std::size_t nl = out.find('\n');
        out.erase(0, nl == std::string::npos ? out.size() : nl + 1);
      }
    }
  }
  CloseHandle(file);
  return out;
}

}  // namespace

extern "C" __declspec(dllexport) const char* fnZEDovizo(const char* scrambledPath, int* status) {
  if (status) *status = tovik::kLogNothing;
  g_partner[0] = '\0';
  const std::string path = tovik::UnscrambledLibraryPath(scrambledPath, tovik::EditionKey());
  if (path.empty()) return g_partner;

  const tovik::LogCallState state = tovik::ParseSkypeLog(ReadTail(tovik::Utf8ToWide(path)));
  if (status) *status = state.status;
  const std::wstring partner = tovik::Utf8ToWide(state.partner);
  const int n = WideCharToMultiByte(CP_ACP, 0, partner.c_str(), static_cast<int>(partner.size()), g_partner,
                                    sizeof g_partner - 1, nullptr, nullptr);
  g_partner[n > 0 ? n : 0] = '\0';
  return g_partner;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
