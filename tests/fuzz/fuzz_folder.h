#pragma once
// A folder of a fuzz target's own for the files it writes each input to: memory-backed when
// the machine has it (/dev/shm), since every input is written and read back.
#include <filesystem>
#include <string>
#include <system_error>

namespace tovik_fuzz {

// "<memory or temporary folder>/tovik-fuzz-<target>", made when it is not there.
inline std::filesystem::path FuzzFolder(const std::string& target) {
  std::error_code ec;
  const std::filesystem::path shm = "/dev/shm";
  const std::filesystem::path base = std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
  std::filesystem::path p = base / ("tovik-fuzz-" + target);
  std::filesystem::create_directories(p);
  return p;
}

}  // namespace tovik_fuzz
