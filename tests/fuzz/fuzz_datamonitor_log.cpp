// Feeds arbitrary bytes to the log reader's parser as a Skype log, and as a path on its
// way into the library (scrambled, then read back). No crash, no leak; a path that
// crosses must come back whole or not at all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/Text.h"
#include "presence/LogReader.h"
#include "presence/SkypeEdition.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const tovik::LogCallState state = tovik::ParseSkypeLog(bytes);
  if (state.status < 0 || state.status > 2) std::abort();

  const std::wstring path = tovik::Utf8ToWide(bytes);
  const tovik::LibraryPath scrambled = tovik::ScrambledLibraryPath(path, tovik::EditionKey());
  const std::string back = tovik::UnscrambledLibraryPath(scrambled.data(), tovik::EditionKey());
  if (!back.empty() && back != tovik::WideToUtf8(path)) std::abort();
  return 0;
}
