#pragma once
// Whole-file reads and writes for tests that look at data files byte for
// byte.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "system/files.h"

namespace sorvel::testing {

// The file's bytes, or "<missing>" when there is no file.
inline std::string file_text(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return "<missing>";
  return *bytes;
}

inline void put_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  if (!write_file_flushed(path, bytes)) throw std::runtime_error("test file not written");
}

}  // namespace sorvel::testing
