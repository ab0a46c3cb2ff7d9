// "crash.pending" as any bytes (a crash handler cut short, a disk that lost a sector, a
// hand edit), beside a dump or not: the start reads it without harm, counts at least one
// crash, names a dump only by a plain name of ours that is there, and once told the marker
// is gone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/FsPath.h"
#include "diagnostics/CrashRecords.h"
#include "fuzz_folder.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  using namespace tovik;
  static const fs::path folderPath = tovik_fuzz::FuzzFolder("crash-marker");
  static const std::wstring folder = WideFromPath(folderPath) + L"/";
  tovik_fuzz::Input in(data, size);
  const std::uint8_t flags = in.Take<std::uint8_t>();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folderPath, ec)) fs::remove(entry.path(), ec);
  // A dump the marker may name (the newest a crash could have left).
  if (flags & 1) std::ofstream(folderPath / "tovik-crash-20261214-003612.dmp", std::ios::binary) << "MDMP";
  {
    std::ofstream marker(folderPath / "crash.pending", std::ios::binary);
    marker.write(reinterpret_cast<const char*>(in.Rest()), static_cast<std::streamsize>(in.Left()));
  }

  const std::optional<CrashTrace> trace = ReadCrashesAtStart(folder, nullptr);
  if (!trace || trace->crashes < 1) std::abort();
  if (!trace->dump.empty()) {
    if (trace->dump.compare(0, folder.size(), folder) != 0) std::abort();
    const std::wstring name = trace->dump.substr(folder.size());
    if (name.find_first_of(L"\\/:") != std::wstring::npos ||
        name.rfind(kDumpPrefix, 0) != 0 || !fs::exists(PathFromWide(trace->dump), ec))
      std::abort();
  }
  if (CrashNoticeText(*trace).empty() || RepeatedCrashText(*trace, folder).empty()) std::abort();
  if (!ForgetCrashTrace(folder) || ReadCrashTrace(folder)) std::abort();
  return 0;
}
